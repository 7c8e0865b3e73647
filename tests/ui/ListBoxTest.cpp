// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The list boxes as views of their items: what the rows show and how often the view resets.
#include "UiTestSupport.h"

#include <QAbstractItemModelTester>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

// Loading fills the left list; the transfer then fills the right one, ListBox2, which this test
// watches.
TEST_F(FormTest, ARefillResetsTheViewOnceAndTheModelStaysConsistent)
{
    form_->Show();
    TListBoxModel* model = form_->ListBox2->Model();
    // In Fatal mode the tester checks the model's rules after each change and aborts at the first
    // breach.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);

    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string((i * 7919) % 2000) + "\n";
    WriteBytes(Path("in.txt"), text);
    form_->Lists().LoadOriginal(QFile::encodeName(Path("in.txt")).toStdString());
    form_->Lists().TransferToAlphabetical();
    // The whole refill arrives as one reset and never as row inserts, so the view rebuilds once
    // however many lines come.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    ASSERT_EQ(model->rowCount(), 2000);
    EXPECT_EQ(model->index(0).data().toString(), "line 0");
    EXPECT_EQ(model->index(1).data().toString(), "line 1");
    QAbstractItemView* view = form_->ListBox2->Handle();
    // Rows are laid out 13 pixels apart.
    EXPECT_EQ(view->visualRect(model->index(1)).top() - view->visualRect(model->index(0)).top(), 13);

    // A second transfer replaces the content with another reset.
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
    // What the rows show depends on the locale's code page, so the decoded expectations hold only
    // where it is UTF-8.
    if (!TAnsiDecoder().IsUtf8())
        GTEST_SKIP() << "the locale's code page is not UTF-8";
    EXPECT_EQ(model->index(0).data().toString(), "Бег");
    // The stray byte shows as U+FFFD, the replacement character.
    EXPECT_EQ(model->index(1).data().toString(), QStringLiteral("bad ") + QChar(0xFFFD));
    EXPECT_EQ(form_->ListBox1->Items()[1], "bad \xFF") << "the bytes themselves are untouched";
    EXPECT_EQ(form_->ListBox1->Handle()->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(FormTest, TypingALetterJumpsToTheNextItemStartingWithIt)
{
    form_->Show();
    // Rows are apple 0, Banana 1, cherry 2, blue 3, berry 4 and a Cyrillic word 5.
    WriteBytes(Path("in.txt"), "apple\nBanana\ncherry\nblue\nberry\n\xD0\x91\xD0\xB5\xD1\x80\xD1\x91\xD0\xB7\xD0\xB0\n");
    form_->Lists().LoadOriginal(QFile::encodeName(Path("in.txt")).toStdString());
    QAbstractItemView* view = form_->ListBox1->Handle();
    view->setFocus();
    // Matching ignores case, so B finds Banana.
    QTest::keyClick(view, Qt::Key_B);
    EXPECT_EQ(form_->ListBox1->ItemIndex(), 1);
    // Waiting past the input interval makes the next key start a new search instead of extending
    // the typed prefix.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    // A repeated B goes on from the current row to the next match, blue at 3, passing no earlier
    // row.
    QTest::keyClick(view, Qt::Key_B);
    EXPECT_EQ(form_->ListBox1->ItemIndex(), 3);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClick(view, Qt::Key_C);
    EXPECT_EQ(form_->ListBox1->ItemIndex(), 2);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClick(view, Qt::Key_Z);
    EXPECT_EQ(form_->ListBox1->ItemIndex(), 2) << "no match leaves the selection";
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    // A plain event carries the Cyrillic text that QTest::keyClick cannot.
    QKeyEvent be(QEvent::KeyPress, 0x0411, Qt::NoModifier, QStringLiteral("б"));
    QApplication::sendEvent(view, &be);
    EXPECT_EQ(form_->ListBox1->ItemIndex(), 5) << "a Cyrillic letter finds a Cyrillic line, whatever its case";
}

// The view lays rows out by arithmetic: the end of a long list, the keys that move through it
// and a click all land on the right row.
TEST_F(FormTest, TheEndOfALongListIsReachedAndItsRowsAreChosen)
{
    form_->Show();
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "row " + std::to_string(i) + "\r\n";
    WriteBytes(Path("in.txt"), text);
    form_->Lists().LoadOriginal(QFile::encodeName(Path("in.txt")).toStdString());
    TListBox* list = form_->ListBox1;
    QAbstractItemView* view = list->Handle();
    TListBoxModel* model = list->Model();
    // Whole rows per page, by integer division: a 400-pixel viewport gives 30.
    const int rows = view->viewport()->height() / 13;

    view->scrollToBottom();
    const QRect last = view->visualRect(model->index(99999));
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom(), view->viewport()->height());
    // Once scrolled to the bottom, the row a page above the last lies outside the viewport.
    EXPECT_FALSE(view->visualRect(model->index(99999 - rows)).intersects(view->viewport()->rect()));
    // A click on the last row's centre must select exactly that row.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, last.center());
    EXPECT_EQ(list->ItemIndex(), 99999);

    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(list->ItemIndex(), 0);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(list->ItemIndex(), 1);
    QTest::keyClick(view, Qt::Key_PageDown);
    // PageDown moves one page of rows from row 1.
    EXPECT_EQ(list->ItemIndex(), 1 + rows);
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(list->ItemIndex(), 99999);
    // Hit testing maps the last row's centre back to that row, so layout and lookup agree at the
    // far end.
    EXPECT_EQ(view->indexAt(view->visualRect(model->index(99999)).center()).row(), 99999);
}

// At start the focus is in the empty left list, and the list shows it: where its first line
// would be, the focused list differs from the one without the focus.
TEST_F(FormTest, AnEmptyListShowsItHasTheFocus)
{
    form_->Show();
    QAbstractItemView* view = form_->ListBox1->Handle();
    ASSERT_EQ(view->model()->rowCount(), 0);
    // A headless Wayland compositor may never give the window keyboard focus.
    if (OnWayland() && !QTest::qWaitFor([view] { return view->hasFocus(); }, 1000))
        GTEST_SKIP() << "the headless compositor gives the window no keyboard focus";
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Handle()));
    const auto firstRow = [view] {
        // Pending events are processed first, so the grab shows the repaint after the focus
        // change.
        QApplication::processEvents();
        // The strip is one row high, where the first line would be drawn.
        return view->viewport()->grab(QRect(0, 0, view->viewport()->width(), 13)).toImage();
    };
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->hasFocus(); }));
    const QImage focused = firstRow();
    form_->ListBox2->Handle()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->hasFocus(); }));
    // Only the focus changed between the two grabs, so any difference is the focus mark.
    EXPECT_NE(firstRow(), focused);
}
