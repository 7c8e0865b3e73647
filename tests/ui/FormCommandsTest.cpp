// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The buttons as a user drives them: the real dialogs, the real files, the boxes that come up.
#include "UiTestSupport.h"

#include "platform/core/work/TWork.h"
#include "platform/widgets/EventGuard.h"

#include <QFileSystemModel>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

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
    form_->Show();
    for (TButton* button : {form_->Button1, form_->Button3}) {
        SCOPED_TRACE(button->Caption().toStdString());
        bool seen = false;
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            seen = true;
            EXPECT_EQ(d->nameFilters(), QStringList{"Текстовый документ (*.txt)"});
            EXPECT_TRUE(d->testOption(QFileDialog::DontConfirmOverwrite));
            EXPECT_EQ(d->fileMode(), QFileDialog::AnyFile);
            EXPECT_EQ(d->acceptMode(), button == form_->Button1 ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
            EXPECT_EQ(d->parentWidget(), form_->Handle()) << "over the form";
            d->reject();
        });
        button->Click();
        EXPECT_TRUE(seen);
    }
}

// ".txt" goes on a typed name only when the name, as typed, names no file.
TEST_F(FormTest, TheDefaultExtensionGoesOnlyOnANameThatNamesNoFile)
{
    form_->Show();
    WriteBytes(Path("README"), "b\na\n");
    WriteBytes(Path("old"), "keep");
    AnswerFileDialog(Path("README"));
    form_->Button1->Click();
    EXPECT_EQ(ItemsOf(*form_->ListBox1), (Lines{"b", "a"})) << "an existing file without an extension opens";
    form_->Button2->Click();

    const std::pair<QString, QString> saves[] = {
        {"new", "new.txt"},         // names no file: the extension is added
        {"old", "old"},             // an existing file is saved over as named
        {"notes.md", "notes.md"},   // an extension of its own stays
    };
    for (const auto& [typed, written] : saves) {
        AnswerFileDialog(Path(typed));
        form_->Button3->Click();
        EXPECT_EQ(ReadBytes(Path(written)), "a\r\nb\r\n") << typed.toStdString();
    }
    EXPECT_FALSE(QFile::exists(Path("old.txt")));

    ShownBox box;
    AnswerFileDialog(Path("missing"));
    AnswerMessageBox(box);
    form_->Button1->Click();
    EXPECT_EQ(box.text, "Cannot open file " + Path("missing.txt") + ".");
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

// A file picked in a dialog's list stays picked when the dialog closes, and a pick wins over a
// typed name the list does not show yet: the next load or save would use the old file.
TEST_F(FormTest, EachDialogOpensWithNoFilePickedAlsoAfterOneWas)
{
    form_->Show();
    const QString in = Path("in.txt");
    WriteBytes(in, "b\na\n");
    for (TButton* button : {form_->Button1, form_->Button3}) {
        WhenModal<QFileDialog>([in](QFileDialog* d) {
            // As a click on it in the list: the row selected, its name in the name field.
            auto* view = d->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            ASSERT_NE(view, nullptr);
            auto* files = qobject_cast<QFileSystemModel*>(view->model());
            ASSERT_NE(files, nullptr);
            view->selectionModel()->select(files->index(in),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            FileNameEdit(d)->setText(in);
            AcceptFileDialog(d, "the picked file");
        });
        button->Click();
        qsizetype picked = -1;
        WhenModal<QFileDialog>([&picked](QFileDialog* d) {
            picked = 0;
            // Only the views of files count: from Qt 6.8 on, the popups of the folder and type
            // boxes keep their current entry selected too.
            for (QAbstractItemView* view : d->findChildren<QAbstractItemView*>())
                if (view->selectionModel() && qobject_cast<QFileSystemModel*>(view->model()))
                    picked += view->selectionModel()->selectedIndexes().size();
            d->reject();
        });
        button->Click();
        EXPECT_EQ(picked, 0) << button->Caption().toStdString();
    }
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
    form_->Handle()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Handle()));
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
    if (OnWayland())
        return;  // where the box goes is the Wayland compositor's to say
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
        {[] { throw std::bad_alloc(); }, "Out of memory."},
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
        RunGuarded([&message = message] { throw Exception(message); });
        EXPECT_TRUE(box.shown) << message;
        EXPECT_EQ(box.text, QString::fromStdString(shown)) << message;
    }
}

// A cancelled command unwinds like a failure, but it is none: no box comes up.
TEST_F(FormTest, ACancelShowsNoBox)
{
    bool later = false, boxShown = false;
    QMetaObject::invokeMethod(qApp, [] { throw EAbort(); }, Qt::QueuedConnection);
    // Runs inside a box's own loop if one came up, and closes it.
    QMetaObject::invokeMethod(qApp, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxShown = true;
            box->close();
        }
        later = true;
    }, Qt::QueuedConnection);
    for (int i = 0; i < 200 && !later; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(later);
    EXPECT_FALSE(boxShown);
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

namespace {

// The address space this process has mapped now, from /proc.
rlim_t MappedBytes()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Threads' own heaps keep address space they do not use, which a limit counted from the mapped
// bytes would leave open to the work; one heap for all keeps the count honest. Set before any
// thread starts: the application's helper threads start with it and keep their heaps.
const int oneHeap = mallopt(M_ARENA_MAX, 1);

// Lowers the address-space limit to `room` bytes above what is mapped, until the scope ends.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t room)
    {
        getrlimit(RLIMIT_AS, &old_);
        rlimit low = old_;
        low.rlim_cur = MappedBytes() + room;
        setrlimit(RLIMIT_AS, &low);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &old_); }

private:
    rlimit old_{};
};

} // namespace

// A load or ">>" that cannot get its memory shows the failure box, changes neither list, and
// the window works on once memory is there again.
TEST_F(FormTest, RunningOutOfMemoryShowsTheBoxAndTheWindowWorksOn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps more than the limit leaves";
#endif
    form_->Show();
    std::string text;
    // Big enough that no copy of it fits in memory the heap may have free; every line distinct,
    // so that sorting them needs more than a few bytes a line.
    for (int i = 0; i < 2000000; ++i)
        text += "line " + std::to_string(i) + "\n";
    const QString in = Path("in.txt");
    WriteBytes(in, text);
    AnswerFileDialog(in);
    form_->Button1->Click();
    ASSERT_EQ(form_->ListBox1->Items().Count(), 2000000);

    // Sparse: a gigabyte to read, nothing on the disk.
    const QString huge = Path("huge.txt");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64{1} << 30));
    }
    const Lines before = ItemsOf(*form_->ListBox1);
    // Room for the box, not for the gigabyte or for a copy of the list. The limit starts only
    // once the dialog has its name: the dialog's own threads are not what is being tested.
    const std::pair<TButton*, rlim_t> cases[] = {{form_->Button1, 64u << 20}, {form_->Button2, 4u << 20}};
    for (const auto& [button, room] : cases) {
        ShownBox box;
        std::optional<AddressSpaceLimit> limit;
        if (button == form_->Button1) {
            WhenModal<QFileDialog>([&, room = room](QFileDialog* d) {
                FileNameEdit(d)->setText(huge);
                limit.emplace(room);
                QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
            });
        } else {
            limit.emplace(room);
        }
        AnswerMessageBox(box);
        button->Click();
        limit.reset();
        ASSERT_TRUE(box.shown) << button->Caption().toStdString();
        EXPECT_EQ(box.caption, "Kverlin v1.0");
        // The read buffer cannot be had; for ">>" it depends on which of its copies runs out.
        if (button == form_->Button1)
            EXPECT_EQ(box.text, "Out of memory.");
        else
            EXPECT_TRUE(box.text == "Out of memory." || box.text == "Unable to insert a line.") << box.text.toStdString();
        EXPECT_EQ(ItemsOf(*form_->ListBox1), before);
        EXPECT_TRUE(ItemsOf(*form_->ListBox2).empty());
    }

    form_->Button2->Click();
    EXPECT_EQ(form_->ListBox2->Items().Count(), 2000000) << "the window works on";
}

