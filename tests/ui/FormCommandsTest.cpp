// The buttons as a user drives them: the real dialogs, the real files, the boxes that come up.
#include "UiTestSupport.h"

#include <QGuiApplication>
#include <QScreen>

#include <stdexcept>

TEST_F(FormTest, LoadTransferSaveThroughTheDialogsWritesTheSortedLines)
{
    form_->Show();
    const QString in = Path("in.txt");
    WriteBytes(in, "pear\nApple\r\n\r\nbanana\rapple");
    AnswerFileDialog(in);
    form_->Button1->Click();
    EXPECT_EQ(ItemsOf(*form_->ListBox1), (Lines{"pear", "Apple", "", "banana", "apple"}));
    EXPECT_TRUE(ItemsOf(*form_->ListBox2).empty());

    form_->Button2->Click();
    const Lines sorted = ItemsOf(*form_->ListBox2);
    ASSERT_EQ(sorted.size(), 5u);
    EXPECT_EQ(sorted.front(), "");
    EXPECT_EQ(sorted.back(), "pear");
    EXPECT_EQ(form_->ListBox2->Model()->rowCount(), 5);
    EXPECT_EQ(form_->ListBox2->Model()->index(4).data().toString(), "pear");

    // An existing file is overwritten without a question.
    const QString out = Path("out.txt");
    WriteBytes(out, "old contents that are longer than the new ones");
    AnswerFileDialog(out);
    form_->Button3->Click();
    std::string expected;
    for (const std::string& line : sorted)
        expected += line + "\r\n";
    EXPECT_EQ(ReadBytes(out), expected);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no box after a good save";
}

TEST_F(FormTest, TheDialogsOfferOneTextFilterAndNeitherChecksNorAsks)
{
    for (TOpenDialog* d : {static_cast<TOpenDialog*>(form_->OpenDialog1), static_cast<TOpenDialog*>(form_->SaveDialog1)}) {
        SCOPED_TRACE(d->Name().toStdString());
        QFileDialog* q = d->Handle();
        EXPECT_EQ(q->nameFilters(), QStringList{"Текстовый документ (*.txt)"});
        EXPECT_EQ(q->defaultSuffix(), "txt");
        EXPECT_TRUE(q->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(q->fileMode(), QFileDialog::AnyFile);
        EXPECT_EQ(q->parentWidget(), form_->Handle()) << "owned by the form";
    }
    EXPECT_EQ(form_->OpenDialog1->Handle()->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(form_->SaveDialog1->Handle()->acceptMode(), QFileDialog::AcceptSave);
}

TEST_F(FormTest, EachDialogOpensWithAnEmptyNameAlsoTheSecondTime)
{
    form_->Show();
    const QString in = Path("in.txt");
    WriteBytes(in, "b\na\n");
    const QString out = Path("out.txt");
    QString seen[4] = {"unset", "unset", "unset", "unset"};

    AnswerFileDialog(in, &seen[0]);
    form_->Button1->Click();
    AnswerFileDialog(in, &seen[1]);
    form_->Button1->Click();
    AnswerFileDialog(out, &seen[2]);
    form_->Button3->Click();
    AnswerFileDialog(out, &seen[3]);
    form_->Button3->Click();
    for (const QString& s : seen)
        EXPECT_EQ(s, "");
    EXPECT_EQ(form_->OpenDialog1->FileName(), QFile::encodeName(in).toStdString());
}

TEST_F(FormTest, CancellingEitherDialogChangesNothing)
{
    form_->Show();
    const QString in = Path("in.txt");
    WriteBytes(in, "b\na\n");
    AnswerFileDialog(in);
    form_->Button1->Click();
    form_->Button2->Click();
    // Both dialogs have held a name before the cancels, and both files change after it, so a
    // cancel that reused the last name would show.
    const QString out = Path("out.txt");
    AnswerFileDialog(out);
    form_->Button3->Click();
    WriteBytes(in, "z\n");
    WriteBytes(out, "keep");
    QApplication::setActiveWindow(form_->Handle());
    CancelFileDialog();
    form_->Button1->Click();
    CancelFileDialog();
    form_->Button3->Click();

    EXPECT_EQ(ItemsOf(*form_->ListBox1), (Lines{"b", "a"}));
    EXPECT_EQ(ItemsOf(*form_->ListBox2), (Lines{"a", "b"}));
    EXPECT_EQ(ReadBytes(out), "keep");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no file made by a cancel";
    EXPECT_TRUE(form_->OpenDialog1->FileName().empty());
    EXPECT_TRUE(form_->SaveDialog1->FileName().empty());
}

TEST_F(FormTest, SaveBeforeAnyTransferWritesAnEmptyFile)
{
    form_->Show();
    const QString in = Path("in.txt");
    WriteBytes(in, "x\n");
    AnswerFileDialog(in);
    form_->Button1->Click();
    const QString out = Path("empty.txt");
    AnswerFileDialog(out);
    form_->Button3->Click();
    EXPECT_EQ(ReadBytes(out), "");
}

TEST_F(FormTest, ASecondLoadChangesOnlyTheOriginalList)
{
    form_->Show();
    WriteBytes(Path("1.txt"), "b\na\n");
    WriteBytes(Path("2.txt"), "z\n");
    AnswerFileDialog(Path("1.txt"));
    form_->Button1->Click();
    form_->Button2->Click();
    AnswerFileDialog(Path("out.txt"));
    form_->Button3->Click();
    AnswerFileDialog(Path("2.txt"));
    form_->Button1->Click();
    EXPECT_EQ(ItemsOf(*form_->ListBox1), Lines{"z"});
    EXPECT_EQ(ItemsOf(*form_->ListBox2), (Lines{"a", "b"}));
    EXPECT_EQ(ReadBytes(Path("out.txt")), "a\r\nb\r\n");
}

TEST_F(FormTest, AMissingFileShowsTheFailureBoxAndTheWindowWorksOn)
{
    form_->Show();
    WriteBytes(Path("good.txt"), "b\na\n");
    AnswerFileDialog(Path("good.txt"));
    form_->Button1->Click();

    const QString missing = Path("нет такого.txt");
    ShownBox box;
    AnswerFileDialog(missing);
    AnswerMessageBox(box);
    form_->Button1->Click();
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.caption, "Kverlin v1.0");
    EXPECT_EQ(box.text, "Cannot open file " + missing + ".");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList{"OK"});
    EXPECT_EQ(ItemsOf(*form_->ListBox1), (Lines{"b", "a"})) << "a failed load leaves the list";

    WriteBytes(Path("second.txt"), "c\n");
    AnswerFileDialog(Path("second.txt"));
    form_->Button1->Click();
    EXPECT_EQ(ItemsOf(*form_->ListBox1), Lines{"c"});
}

TEST_F(FormTest, AFolderThatCannotTakeTheFileShowsCannotCreate)
{
    form_->Show();
    const QString out = Path("no-such-folder/out.txt");
    ShownBox box;
    AnswerFileDialog(out);
    AnswerMessageBox(box);
    form_->Button3->Click();
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.text, "Cannot create file " + out + ".");
}

TEST_F(FormTest, TheAuthorBoxNamesTheAuthor)
{
    form_->Show();
    ShownBox box;
    AnswerMessageBox(box);
    form_->Button5->Click();
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.caption, "Information");
    EXPECT_EQ(box.text, "Автор программы: Brenlow");
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.buttons, QStringList{"OK"});
    EXPECT_EQ(box.helpContext, QVariant(1));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(std::abs(box.geometry.center().x() - screen.center().x()), 2);
    EXPECT_LE(std::abs(box.geometry.center().y() - screen.center().y()), 2);
}

namespace {
// Ends the loop if the test's own way of ending it did not, so a fault fails instead of hanging.
void Watchdog(bool& fired)
{
    QTimer::singleShot(5000, [&fired] {
        fired = true;
        QCoreApplication::exit(1);
    });
}
}  // namespace

TEST_F(FormTest, ExitEndsRun)
{
    bool fired = false;
    Watchdog(fired);
    QTimer::singleShot(0, [this] { form_->Button4->Handle()->click(); });
    Application->Run();
    EXPECT_FALSE(fired);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(form_->StatusBar1->Panels().Count(), 1) << "Run showed the window";
}

TEST_F(FormTest, ClosingTheWindowEndsRun)
{
    bool fired = false;
    Watchdog(fired);
    QTimer::singleShot(0, [this] { form_->Handle()->close(); });
    Application->Run();
    EXPECT_FALSE(fired);
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormTest, FailuresFromAnyEventAreShownAndTheLoopGoesOn)
{
    struct Case {
        std::function<void()> raise;
        QString shown;
    };
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "std::bad_alloc."},
        {[] { throw std::runtime_error("Boom"); }, "Boom."},
        {[] { throw 42; }, "Unknown exception."},
        {[] { throw EWriteError(); }, "Stream write error."},
    };
    for (const Case& c : cases) {
        ShownBox box;
        AnswerMessageBox(box);
        // Not one of our handlers: a bare queued call, caught only where Qt dispatches it.
        QMetaObject::invokeMethod(qApp, c.raise, Qt::QueuedConnection);
        bool later = false;
        QMetaObject::invokeMethod(qApp, [&later] { later = true; }, Qt::QueuedConnection);
        for (int i = 0; i < 200 && !later; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(box.shown);
        EXPECT_EQ(box.text, c.shown);
        EXPECT_EQ(box.caption, "Kverlin v1.0");
        EXPECT_TRUE(later) << "events after the failure are still dispatched";
    }
}

TEST_F(FormTest, TheFailureBoxAddsAFullStopAfterAnyCharacterAboveIt)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Cannot open file a", "Cannot open file a."},
        {"Stream write error", "Stream write error."},
        {"version 2", "version 2."},
        {"path/", "path/."},
        {"ends in \xD1\x8F", "ends in \xD1\x8F."},
        {"Already.", "Already."},
        {"space ", "space "},
        {"(paren)", "(paren)"},
        {"comma,", "comma,"},
        {"dash-", "dash-"},
        {"", ""},
    };
    for (const auto& [message, shown] : cases) {
        ShownBox box;
        AnswerMessageBox(box);
        TApplication::Guarded([&message = message] { throw Exception(message); });
        EXPECT_TRUE(box.shown) << message;
        EXPECT_EQ(box.text, QString::fromStdString(shown)) << message;
    }
}

// Each command shows the wait cursor while it works, and takes it away after, also on failure.
TEST_F(FormTest, CommandsShowTheWaitCursorWhileTheyWork)
{
    form_->Show();
    std::vector<int> seen;
    const auto record = [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        seen.push_back(cursor ? cursor->shape() : -1);
    };
    QObject::connect(form_->ListBox1->Model(), &QAbstractItemModel::modelAboutToBeReset, record);
    QObject::connect(form_->ListBox2->Model(), &QAbstractItemModel::modelAboutToBeReset, record);
    const QString in = Path("in.txt");
    WriteBytes(in, "b\na\n");
    AnswerFileDialog(in);
    form_->Button1->Click();
    form_->Button2->Click();
    EXPECT_EQ(seen, (std::vector<int>{Qt::WaitCursor, Qt::WaitCursor}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    AnswerFileDialog(Path("missing/out.txt"));
    ShownBox box;
    AnswerMessageBox(box);
    form_->Button3->Click();
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "a failed save leaves no wait cursor";
}
