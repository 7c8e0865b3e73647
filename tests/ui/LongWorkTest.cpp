// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Long commands: the window stays live and shows their progress, input waits, Escape and closing
// stop them and leave everything as it was; a refill shows its list from the top.
#include "UiTestSupport.h"

#include "platform/core/work/TWork.h"

#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// The work's cancel checks, steered by the test. Each hold waits for the event it is for; its
// bound only keeps a broken build from hanging. The checks of work on all cores come side by
// side, so nothing here counts on their order beyond a check's own number.
std::atomic<int> checks{0};
// The check that waits until the test lets go or the user cancels; 0 for none.
std::atomic<int> holdAt{0};
std::atomic<bool> letGo{false};
// While set, the work waits at a check whose progress the window has not shown yet: at the
// first, at the first past 0 % and then in steps, so the test sees the bar fill however fast
// the machine is.
std::atomic<bool> followShown{false};
// The largest percentage the window showed in this command, and the last one the work waited
// for; -1 for none yet.
std::atomic<int> shownPercent{-1};
std::atomic<int> heldPercent{-1};
// The first check after the window shows progress fails, as a full disk would.
std::atomic<bool> failArmed{false};

template <class Done>
void HoldUntil(Done done)
{
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && !Work::CancelRequested() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int PercentOf(double fraction)
{
    return static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

void SteeredCheck()
{
    const int n = ++checks;
    if (n == holdAt)
        HoldUntil([] { return letGo.load(); });
    if (followShown) {
        const int now = PercentOf(Work::Fraction());
        const int held = heldPercent;
        if (held < 0 || (now > 0 && (held == 0 || now >= held + 20))) {
            heldPercent = now;
            HoldUntil([now] { return shownPercent >= now; });
        }
    }
    if (failArmed && shownPercent >= 0 && failArmed.exchange(false))
        throw EWriteError();
}

// Runs `f` on the window's thread every few milliseconds while the test waits in a command.
class Watch {
public:
    explicit Watch(std::function<void()> f)
    {
        QObject::connect(&timer_, &QTimer::timeout, std::move(f));
        timer_.start(5);
    }

private:
    QTimer timer_;
};

struct ViewState {
    int current;
    int selected;
    int scroll;
    bool operator==(const ViewState&) const = default;
};

ViewState StateOf(const TListBox& list)
{
    const QAbstractItemView* view = list.Handle();
    return {view->currentIndex().row(), list.ItemIndex(), view->verticalScrollBar()->value()};
}

void PrintTo(const ViewState& s, std::ostream* os)
{
    *os << "current " << s.current << ", selected " << s.selected << ", scroll " << s.scroll;
}

class LongWorkTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        form_->Show();
        std::string text;
        for (long i = 0; i < 600000; ++i)
            text += "line " + std::to_string(i * 7919 % 600000) + "\r\n";
        WriteBytes(Path("big.txt"), text);
        checks = 0;
        holdAt = 0;
        letGo = false;
        followShown = false;
        shownPercent = -1;
        heldPercent = -1;
        failArmed = false;
        Work::SetCheckProbe(SteeredCheck);
    }
    void TearDown() override
    {
        Work::SetCheckProbe(nullptr);
        FormTest::TearDown();
    }

    void Load(const QString& path)
    {
        AnswerFileDialog(path);
        form_->Button1->Click();
    }
    void Save(const QString& path)
    {
        AnswerFileDialog(path);
        form_->Button3->Click();
    }
    // Runs a command with Escape pressed once its work reaches cancel check `at`, which then
    // waits for the cancel: Escape must be taken, with no box.
    void CancelAtCheck(int at, const std::function<void()>& command)
    {
        checks = 0;
        holdAt = at;
        bool pressed = false;
        Watch watch([&] {
            if (!pressed && checks >= at) {
                pressed = true;
                QTest::keyClick(form_->Handle(), Qt::Key_Escape);
            }
        });
        ShownBox box;
        AnswerMessageBox(box);
        command();
        EXPECT_TRUE(pressed);
        EXPECT_FALSE(box.shown) << box.text.toStdString();
    }
    // The list as the user left it: scrolled to its end with End, its last row chosen.
    void ScrollToEnd(TListBox* list)
    {
        QApplication::processEvents();
        list->Handle()->setFocus();
        QTest::keyClick(list->Handle(), Qt::Key_Down);
        QTest::keyClick(list->Handle(), Qt::Key_End);
        ASSERT_GT(list->Handle()->verticalScrollBar()->value(), 0);
    }
    QWidget* Progress() const { return form_->StatusBar1->Handle()->findChild<QWidget*>("progress"); }
    QLabel* Panel() const { return form_->StatusBar1->Panels()[0]->Handle(); }
};

TEST_F(LongWorkTest, ProgressIsShownWhileACommandWorksAndGoesAfterwardsAlsoAfterAFailure)
{
    struct Seen {
        QString text;
        int percent;
        int inset;
        int statusInset;
        int textRight;
        int barLeft;
    };
    std::vector<Seen> seen;
    bool panelHidden = true;
    Watch watch([&] {
        QWidget* progress = Progress();
        if (!progress || !progress->isVisible())
            return;
        // As it is drawn: a new text is laid out before the next paint.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        panelHidden = panelHidden && !Panel()->isVisible();
        const QLabel* text = progress->findChild<QLabel*>();
        const QProgressBar* bar = progress->findChild<QProgressBar*>();
        const QLabel* panel = Panel();
        // Where each text's first letter is drawn, in the status bar.
        const auto start = [](const QLabel* l) {
            const QString t = l->text();
            return l->mapTo(l->window(), QPoint(l->contentsRect().x() + std::max(l->indent(), 0), 0)).x() +
                   l->fontMetrics().horizontalAdvance(t.left(t.size() - QStringView(t).trimmed().size()));
        };
        seen.push_back({text->text(), bar->value(), start(text), start(panel),
                        text->mapTo(progress, QPoint(text->contentsRect().x() + text->fontMetrics().horizontalAdvance(text->text()), 0)).x(),
                        bar->x()});
        shownPercent = std::max(shownPercent.load(), bar->value());
    });
    followShown = true;
    const struct {
        std::function<void()> command;
        QString stage;
    } commands[] = {
        {[&] { Load(Path("big.txt")); }, "Загрузка…"},
        {[&] { form_->Button2->Click(); }, "Сортировка…"},
        {[&] { Save(Path("out.txt")); }, "Сохранение…"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.stage.toStdString());
        seen.clear();
        shownPercent = -1;
        heldPercent = -1;
        c.command();
        ASSERT_FALSE(seen.empty()) << "no progress shown";
        const auto shown = [&](const Seen& s, const char* hint) {
            return c.stage + QStringLiteral(" %1 %  ").arg(s.percent) + QString::fromUtf8(hint);
        };
        EXPECT_EQ(seen.front().text, shown(seen.front(), "(Esc — отмена)"));
        // A save's last step takes no cancel any more, and says so.
        if (seen.back().text != shown(seen.back(), "(Esc — отмена)")) {
            EXPECT_EQ(c.stage, QStringLiteral("Сохранение…"));
            EXPECT_EQ(seen.back().text, shown(seen.back(), "(отменить уже нельзя)"));
        }
        EXPECT_EQ(seen.front().inset, seen.front().statusInset) << "where the status text starts";
        EXPECT_LE(seen.back().textRight, seen.back().barLeft) << "the whole text, then the bar";
        EXPECT_GT(seen.back().percent, 0) << "the bar fills";
        for (std::size_t i = 1; i < seen.size(); ++i)
            EXPECT_GE(seen[i].percent, seen[i - 1].percent) << "and never goes back";
        EXPECT_TRUE(panelHidden);
        EXPECT_FALSE(Progress()->isVisible());
        EXPECT_TRUE(Panel()->isVisible());
        EXPECT_EQ(Panel()->text(), form_->StatusText());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(form_->ListBox2->Items().Count(), 600000);

    // A save that fails part way, once its progress shows, as a full disk would: the box, and the
    // status text is back behind it.
    seen.clear();
    shownPercent = -1;
    heldPercent = -1;
    failArmed = true;
    ShownBox box;
    bool panelBackBeforeBox = false;
    WhenModal<QMessageBox>([&](QMessageBox* m) {
        panelBackBeforeBox = Panel()->isVisible() && !Progress()->isVisible();
        box.text = m->text();
        m->buttons().first()->click();
    });
    Save(Path("out.txt"));
    EXPECT_EQ(box.text, "Stream write error.");
    EXPECT_FALSE(seen.empty());
    EXPECT_TRUE(panelBackBeforeBox);
    EXPECT_EQ(Panel()->text(), form_->StatusText());
}

// Escape early, in the middle and at the very end of each command: no box, and the lists, their
// views, the file and its folder are exactly as before.
TEST_F(LongWorkTest, EscapeCancelsEachCommandAndLeavesEverythingAsItWas)
{
    WriteBytes(Path("small.txt"), "b\r\na\r\nc\r\n");
    Load(Path("small.txt"));
    form_->Button2->Click();
    WriteBytes(Path("out.txt"), "old bytes\r\n");
    form_->ListBox1->Handle()->setCurrentIndex(form_->ListBox1->Model()->index(1));
    form_->ListBox2->Handle()->setCurrentIndex(form_->ListBox2->Model()->index(2));
    const Lines left = ItemsOf(*form_->ListBox1), right = ItemsOf(*form_->ListBox2);
    const ViewState leftView = StateOf(*form_->ListBox1), rightView = StateOf(*form_->ListBox2);
    const QStringList names = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);

    // The checks each command passes: the load three, the save of three lines two.
    const struct {
        const char* name;
        std::function<void()> command;
        std::vector<int> points;
    } commands[] = {
        {"load", [&] { Load(Path("big.txt")); }, {1, 2, 3}},
        {"save", [&] { Save(Path("out.txt")); }, {1, 2}},
    };
    for (const auto& c : commands) {
        for (const int at : c.points) {
            SCOPED_TRACE(std::string(c.name) + " at check " + std::to_string(at));
            CancelAtCheck(at, c.command);
            QApplication::processEvents();
            EXPECT_EQ(ItemsOf(*form_->ListBox1), left);
            EXPECT_EQ(ItemsOf(*form_->ListBox2), right);
            EXPECT_EQ(StateOf(*form_->ListBox1), leftView);
            EXPECT_EQ(StateOf(*form_->ListBox2), rightView);
            EXPECT_EQ(ReadBytes(Path("out.txt")), "old bytes\r\n");
            EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), names);
            EXPECT_EQ(Panel()->text(), form_->StatusText());
            EXPECT_TRUE(Panel()->isVisible());
        }
    }
}

TEST_F(LongWorkTest, EscapeCancelsATransfer)
{
    Work::SetCheckProbe(nullptr);
    Load(Path("big.txt"));
    WriteBytes(Path("small.txt"), "b\r\na\r\n");
    Work::SetCheckProbe(SteeredCheck);
    const Lines left = ItemsOf(*form_->ListBox1);
    for (const int at : {1, 2, 3}) {
        SCOPED_TRACE(at);
        CancelAtCheck(at, [this] { form_->Button2->Click(); });
        EXPECT_TRUE(SameLines(ItemsOf(*form_->ListBox1), left));
        EXPECT_TRUE(ItemsOf(*form_->ListBox2).empty());
    }
}

// Clicks and keys while a load works reach nothing: ">>" does not run, no row is chosen.
TEST_F(LongWorkTest, InputDuringWorkDoesNothing)
{
    Work::SetCheckProbe(nullptr);
    WriteBytes(Path("1.txt"), "b\r\na\r\nc\r\n");
    WriteBytes(Path("2.txt"), "z\r\ny\r\n");
    Load(Path("1.txt"));
    form_->Button2->Click();
    Load(Path("2.txt"));
    Work::SetCheckProbe(SteeredCheck);
    // The load waits at its first check until the input is in.
    holdAt = 1;
    bool clicked = false;
    Watch watch([&] {
        if (clicked || checks < 1)
            return;
        clicked = true;
        QTest::mouseClick(form_->Button2->Handle(), Qt::LeftButton);
        form_->Button2->Handle()->setFocus();
        QTest::keyClick(form_->Button2->Handle(), Qt::Key_Space);
        QTest::mouseClick(form_->ListBox2->Handle()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        letGo = true;
    });
    Load(Path("big.txt"));
    QApplication::processEvents();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(form_->ListBox1->Items().Count(), 600000);
    EXPECT_EQ(ItemsOf(*form_->ListBox2), (Lines{"a", "b", "c"}));
    EXPECT_EQ(form_->ListBox2->ItemIndex(), -1);
}

// The close button during a save: the save stops, the old file stays, the program ends.
TEST_F(LongWorkTest, ClosingDuringWorkEndsTheProgramWithTheTargetIntact)
{
    Work::SetCheckProbe(nullptr);
    Load(Path("big.txt"));
    form_->Button2->Click();
    Work::SetCheckProbe(SteeredCheck);
    WriteBytes(Path("out.txt"), "old bytes\r\n");
    const QStringList names = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
    holdAt = 2;
    bool closed = false, fired = false;
    Watch watch([&] {
        if (!closed && checks >= 2) {
            closed = true;
            form_->Handle()->close();
        }
    });
    QTimer::singleShot(20000, [&fired] {
        fired = true;
        QCoreApplication::exit(1);
    });
    QTimer::singleShot(0, [this] { Save(Path("out.txt")); });
    Application->Run();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(fired);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old bytes\r\n");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), names);
}

// A new content starts at its first line, whatever was scrolled to or chosen before; a failed
// load leaves the view as it was.
TEST_F(LongWorkTest, ARefillShowsTheFirstLineAndAFailedLoadKeepsTheView)
{
    Work::SetCheckProbe(nullptr);
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "row " + std::to_string(i) + "\n";
    WriteBytes(Path("1.txt"), text);
    WriteBytes(Path("2.txt"), text);
    Load(Path("1.txt"));
    ScrollToEnd(form_->ListBox1);
    Load(Path("2.txt"));
    EXPECT_EQ(StateOf(*form_->ListBox1), (ViewState{-1, -1, 0}));

    form_->Button2->Click();
    ScrollToEnd(form_->ListBox2);
    form_->Button2->Click();
    EXPECT_EQ(StateOf(*form_->ListBox2), (ViewState{-1, -1, 0}));

    ScrollToEnd(form_->ListBox1);
    const ViewState before = StateOf(*form_->ListBox1);
    EXPECT_EQ(before.selected, 999);
    ShownBox box;
    AnswerMessageBox(box);
    Load(Path("missing.txt"));
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(StateOf(*form_->ListBox1), before);
}

}  // namespace
