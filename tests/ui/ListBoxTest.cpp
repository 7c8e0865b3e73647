// The list boxes as views of their items: what the rows show and how often the view resets.
#include "UiTestSupport.h"

#include <QAbstractItemModelTester>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

TEST_F(FormTest, ARefillResetsTheViewOnceAndTheModelStaysConsistent)
{
    form_->Show();
    TListBoxModel* model = form_->ListBox2->Model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);

    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string((i * 7919) % 2000) + "\n";
    WriteBytes(Path("in.txt"), text);
    form_->Lists().LoadOriginal(QFile::encodeName(Path("in.txt")).toStdString());
    form_->Lists().TransferToAlphabetical();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    ASSERT_EQ(model->rowCount(), 2000);
    EXPECT_EQ(model->index(0).data().toString(), "line 0");
    EXPECT_EQ(model->index(1).data().toString(), "line 1");
    EXPECT_EQ(model->index(0).data(Qt::SizeHintRole).toSize().height(), 13);
    EXPECT_TRUE(form_->ListBox2->Handle()->uniformItemSizes());

    form_->Lists().TransferToAlphabetical();
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(model->rowCount(), 2000) << "a second transfer replaces, not doubles";
}

TEST_F(FormTest, RowsShowTheLinesDecodedAndSelectionIsSingle)
{
    form_->Show();
    // UTF-8 Cyrillic, then a byte that is no character in it.
    WriteBytes(Path("in.txt"), "\xD0\x91\xD0\xB5\xD0\xB3\r\nbad \xFF\r\n");
    form_->Lists().LoadOriginal(QFile::encodeName(Path("in.txt")).toStdString());
    TListBoxModel* model = form_->ListBox1->Model();
    if (!TAnsiDecoder().IsUtf8())
        GTEST_SKIP() << "the locale's code page is not UTF-8";
    EXPECT_EQ(model->index(0).data().toString(), "Бег");
    EXPECT_EQ(model->index(1).data().toString(), QStringLiteral("bad ") + QChar(0xFFFD));
    EXPECT_EQ(form_->ListBox1->Items()[1], "bad \xFF") << "the bytes themselves are untouched";
    EXPECT_EQ(form_->ListBox1->Handle()->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(FormTest, TypingALetterJumpsToTheNextItemStartingWithIt)
{
    form_->Show();
    WriteBytes(Path("in.txt"), "apple\nBanana\ncherry\nblue\nberry\n\xD0\x91\xD0\xB5\xD1\x80\xD1\x91\xD0\xB7\xD0\xB0\n");
    form_->Lists().LoadOriginal(QFile::encodeName(Path("in.txt")).toStdString());
    QListView* view = form_->ListBox1->Handle();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_B);
    EXPECT_EQ(form_->ListBox1->ItemIndex(), 1);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClick(view, Qt::Key_B);
    EXPECT_EQ(form_->ListBox1->ItemIndex(), 3);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClick(view, Qt::Key_C);
    EXPECT_EQ(form_->ListBox1->ItemIndex(), 2);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClick(view, Qt::Key_Z);
    EXPECT_EQ(form_->ListBox1->ItemIndex(), 2) << "no match leaves the selection";
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QKeyEvent be(QEvent::KeyPress, 0x0411, Qt::NoModifier, QStringLiteral("б"));
    QApplication::sendEvent(view, &be);
    EXPECT_EQ(form_->ListBox1->ItemIndex(), 5) << "a Cyrillic letter finds a Cyrillic line, whatever its case";
}
