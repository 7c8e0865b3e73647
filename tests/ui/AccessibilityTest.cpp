// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// What a screen reader gets from each control and hears as the lists change, and the whole
// program run from the keyboard.
#include "UiTestSupport.h"

#include "platform/core/work/TWork.h"
#include "platform/widgets/EFormError.h"

#include <QAccessible>
#include <QStatusBar>
#include <QTest>

#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

namespace {
// The interface Qt gives for the control's widget, which may be null.
QAccessibleInterface* Accessible(TControl* c)
{
    return QAccessible::queryAccessibleInterface(c->Widget());
}

// A placeholder text makes a missing interface show up in the failure message instead of crashing.
QString Name(TControl* c)
{
    QAccessibleInterface* a = Accessible(c);
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// What Record keeps of each event. `object` and `child` let Seen pick one widget's events, and
// `notified` stays empty for ordinary events.
struct SeenEvent {
    QAccessible::Event type;
    QObject* object;
    int child;
    // What a notification said as it came into view.
    QString notified;
};

// A function-local static, because the update handler is a plain function pointer with no object
// to hold the list. It outlives each test, so the fixture clears it.
std::vector<SeenEvent>& Events()
{
    static std::vector<SeenEvent> events;
    return events;
}

// For an ObjectShow of an object in the Notification role it keeps that object's name, and on Qt
// 6.8 and later it keeps an announcement's message. Every event is recorded, with empty text when
// it told nothing.
void Record(QAccessibleEvent* event)
{
    QString notified;
    if (event->type() == QAccessible::ObjectShow)
        if (QAccessibleInterface* a = event->accessibleInterface(); a && a->role() == QAccessible::Notification)
            notified = a->text(QAccessible::Name);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (event->type() == QAccessible::Announcement)
        notified = static_cast<QAccessibleAnnouncementEvent*>(event)->message();
#endif
    Events().push_back({event->type(), event->object(), event->child(), notified});
}

// The child indexes of the events of one type sent for `object`, in order.
QList<int> Seen(QAccessible::Event type, QObject* object)
{
    // For example, Down from row 0 gives {1} for Focus on the list's view.
    QList<int> children;
    for (const SeenEvent& e : Events())
        if (e.type == type && e.object == object)
            children << e.child;
    return children;
}

// The form on screen with lines loaded: what a reader asks of the lists.
class ListReaderTest : public FormTest {
protected:
    void SetUp() override
    {
        // The window must be active before focus and geometry can be asked, and an ASSERT in SetUp
        // stops the test.
        FormTest::SetUp();
        form_->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Handle()));
    }
    void Load(const std::string& text)
    {
        // encodeName turns the path into the file system's byte encoding before it goes to
        // LoadOriginal.
        WriteBytes(Path("in.txt"), text);
        form_->Lists().LoadOriginal(QFile::encodeName(Path("in.txt")).toStdString());
    }
};

// A reader listening, which only a platform with an accessibility bus gives: Qt sends no event
// otherwise. make test-atspi runs these on the AT-SPI bus; elsewhere they are skipped.
class ReaderEventsTest : public ListReaderTest {
protected:
    void SetUp() override
    {
        ListReaderTest::SetUp();
        // Without an active accessibility bus Qt sends no events, so every check here would fail
        // for no fault of the form.
        if (!QAccessible::isActive())
            GTEST_SKIP() << "no assistive technology listens (make test-atspi runs this)";
        // installUpdateHandler gives back the handler it replaces, which is restored in TearDown.
        // `installed_` marks that it was replaced, so a skipped test restores nothing.
        previous_ = QAccessible::installUpdateHandler(&Record);
        installed_ = true;
        // Cleared after showing and loading, so only the test's own events count.
        Events().clear();
    }
    void TearDown() override
    {
        if (installed_)
            QAccessible::installUpdateHandler(previous_);
        // Cleared again so the next test starts from an empty list.
        Events().clear();
        ListReaderTest::TearDown();
    }

private:
    QAccessible::UpdateHandler previous_ = nullptr;
    bool installed_ = false;
};

class KeyboardTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        form_->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Handle()));
    }
    QWidget* Focused() const { return form_->Handle()->focusWidget(); }
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // An ASSERT in a void helper returns from the helper only; the test goes on after it.
        ASSERT_NE(Focused(), nullptr);
        QTest::keyClick(Focused(), key, modifiers);
    }
    QString FocusedName() const
    {
        // Maps the focus widget back to its control by scanning the form's components;
        // dynamic_cast skips any that are not controls.
        for (int i = 0; i < form_->ComponentCount(); ++i)
            if (auto* c = dynamic_cast<TControl*>(form_->Component(i)); c && c->Widget() == Focused())
                return c->Name();
        return QStringLiteral("<not ours>");
    }
    QString Selected(TListBox* list) const
    {
        const int i = list->ItemIndex();
        return i < 0 ? QStringLiteral("<none>") : list->Model()->index(i).data().toString();
    }
};
}  // namespace

TEST_F(FormTest, EachControlHasTheRoleAndNameAReaderAnnounces)
{
    form_->Show();
    // Each widget with the role and name a reader must get. The status bar's name joins the
    // KV_TEST_SITE_ADDRESS macro into one literal.
    const std::tuple<QWidget*, QAccessible::Role, const char*> cases[] = {
        {form_->Handle(), QAccessible::Window, "Кверлин v1.0 - Home Edition"},
        // Tables of one column: Orca asks a list for every item each time the focus comes in.
        {form_->ListBox1->Widget(), QAccessible::Table, "Оригинальный текст:"},
        {form_->ListBox2->Widget(), QAccessible::Table, "Текст по алфавиту:"},
        {form_->Button1->Widget(), QAccessible::Button, "Загрузить"},
        {form_->Button2->Widget(), QAccessible::Button, "Копировать по алфавиту"},
        {form_->Button3->Widget(), QAccessible::Button, "Сохранить"},
        {form_->Button4->Widget(), QAccessible::Button, "Выход"},
        {form_->Button5->Widget(), QAccessible::Button, "Автор"},
        {form_->StatusBar1->Widget(), QAccessible::StatusBar, "Заходите на " KV_TEST_SITE_ADDRESS
                                                              ". Здесь вы найдете много полезной информации и программ."},
    };
    for (const auto& [widget, role, name] : cases) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->role(), role) << name;
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(name));
    }
    // The button's accessible name is not its visible caption, and its description says what it
    // does.
    EXPECT_EQ(form_->Button2->Caption(), ">>") << "the button still shows its caption";
    EXPECT_EQ(Accessible(form_->Button2)->text(QAccessible::Description),
              "Копирует строки левого списка в правый и ставит их по алфавиту");

    // The list's name follows its label's caption as the caption changes.
    form_->Label2->SetCaption(QStringLiteral("Sorted:"));
    EXPECT_EQ(Name(form_->ListBox2), "Sorted:") << "a new caption renames its list";
}

TEST_F(FormTest, TheStatusBarIsNamedByTheTextItShowsNow)
{
    form_->Show();
    TStatusPanel* panel = form_->StatusBar1->Panels()[0];
    // The panel text's leading spaces are not part of the name: "  Загружено 40%" is read as
    // "Загружено 40%".
    panel->SetText(QStringLiteral("  Загружено 40%"));
    EXPECT_EQ(Name(form_->StatusBar1), "Загружено 40%");
    // A message shown over the panels names the bar while it shows, and clearMessage brings back
    // the panel's text.
    form_->StatusBar1->Handle()->showMessage(QStringLiteral("Сортировка…"));
    EXPECT_EQ(Name(form_->StatusBar1), "Сортировка…") << "a message shown over the panels";
    form_->StatusBar1->Handle()->clearMessage();
    EXPECT_EQ(Name(form_->StatusBar1), "Загружено 40%");
    // Its name says it all: no panel inside for a reader to read again, spaces and all.
    EXPECT_EQ(Accessible(form_->StatusBar1)->childCount(), 0);
}

// Labels name the controls the layout pairs them with, wherever they stand.
TEST_F(FormTest, ALabelNamesTheControlItsFocusControlNames)
{
    // `from` is replaced once by `to` in the stored layout, and `list1` and `list2` are the names
    // the lists must then have, an empty one where no label names the list.
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        const char* list1;
        const char* list2;
    };
    const Case cases[] = {
        {"Label1 moved clear of its list", "    Left = 8\n    Top = 4\n", "    Left = 300\n    Top = 240\n",
         "Оригинальный текст:", "Текст по алфавиту:"},
        {"Label2 paired with nothing", "    FocusControl = ListBox2\n", "", "Оригинальный текст:", ""},
        {"Label1 paired with a button, which keeps its own name", "    FocusControl = ListBox1\n",
         "    FocusControl = Button1\n", "", "Текст по алфавиту:"},
    };
    // The stored layout is read once and each case edits a copy of it.
    QFile f(QString::fromLatin1(TForm1::LayoutResource));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString stored = QString::fromUtf8(f.readAll());
    for (const Case& c : cases) {
        QString layout = stored;
        // The first occurrence of `from` is changed, and a layout that no longer holds it stops
        // the case.
        const qsizetype at = layout.indexOf(QString::fromUtf8(c.from));
        ASSERT_GE(at, 0) << c.what;
        // qstrlen counts bytes, which matches the QString length because every `from` text here is
        // ASCII.
        layout.replace(at, qsizetype(qstrlen(c.from)), QString::fromUtf8(c.to));
        WriteBytes(Path("Changed.dfm"), layout.toStdString());
        // The form is built from the changed layout file and not from the stored one.
        TForm1 form(nullptr, Path("Changed.dfm"));
        EXPECT_EQ(Name(form.ListBox1), QString::fromUtf8(c.list1)) << c.what;
        EXPECT_EQ(Name(form.ListBox2), QString::fromUtf8(c.list2)) << c.what;
        // Button1 keeps its own name in every case, also when Label1 is paired with it.
        EXPECT_EQ(Name(form.Button1), "Загрузить") << c.what;
    }

    QString layout = stored;
    // A label paired with a control the layout lacks must make the form's constructor throw
    // EFormError naming both.
    layout.replace(QStringLiteral("FocusControl = ListBox2"), QStringLiteral("FocusControl = ListBox9"));
    WriteBytes(Path("Unknown.dfm"), layout.toStdString());
    try {
        TForm1 form(nullptr, Path("Unknown.dfm"));
        // Reached only when the constructor took the layout.
        ADD_FAILURE() << "a label paired with no control was taken";
    } catch (const EFormError& e) {
        EXPECT_EQ(e.Message(), "Label2.FocusControl: no control named ListBox9");
    }
}

TEST_F(ListReaderTest, AListShowsItsLinesAsItemsInOrder)
{
    // Four lines: a Cyrillic word, an ASCII one, an empty one, and one holding a byte that is not
    // valid UTF-8, which shows as U+FFFD.
    Load("груша\nApple\n\nbad \xFF\n");
    QAccessibleInterface* list = Accessible(form_->ListBox1);
    ASSERT_EQ(list->childCount(), 4);
    EXPECT_EQ(list->text(QAccessible::Description), "4 строки");
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* item = list->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->parent(), list);
        EXPECT_EQ(list->indexOfChild(item), i);
        // The same pointer comes back on a second ask, so a reader's item stays the same object.
        EXPECT_EQ(item, list->child(i)) << "asked twice, the same item";
        names << item->text(QAccessible::Name);
    }
    // An empty line, which the list shows as nothing, has a name a reader speaks.
    EXPECT_EQ(names, (QStringList{"груша", "Apple", "пустая строка", QStringLiteral("bad ") + QChar(0xFFFD)}));
    // Indexes past either end give null and not an item.
    EXPECT_EQ(list->child(4), nullptr);
    EXPECT_EQ(list->child(-1), nullptr);

    // The list is also a table of one column, whose cell at a row is the same object as the child
    // at that index.
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->columnCount(), 1);
    EXPECT_EQ(table->cellAt(2, 0), list->child(2));
    EXPECT_EQ(table->cellAt(2, 0)->tableCellInterface()->rowIndex(), 2);

    // Each row is 13 pixels high, and hitting a row's center finds that row's item, so a reader's
    // geometry matches what is drawn.
    const QRect row1 = list->child(1)->rect();
    EXPECT_EQ(row1.height(), 13);
    EXPECT_EQ(list->childAt(row1.center().x(), row1.center().y()), list->child(1));
}

TEST_F(ListReaderTest, ItemsAreSelectedAndFocusedAsTheListShowsThem)
{
    Load("one\ntwo\nthree\n");
    QAccessibleInterface* list = Accessible(form_->ListBox1);
    QAccessibleTableInterface* table = list->tableInterface();
    form_->ListBox1->Widget()->setFocus();
    // Making row 1 current also selects it, which the item states must show.
    form_->ListBox1->Handle()->setCurrentIndex(form_->ListBox1->Model()->index(1));
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_FALSE(list->child(0)->state().selected);
    EXPECT_FALSE(list->child(0)->state().focused);
    // On Wayland the compositor decides whether the window has the keyboard; without it no item
    // can be focused, and only the selection is checked.
    if (!OnWayland() || form_->ListBox1->Widget()->hasFocus()) {
        EXPECT_TRUE(list->child(1)->state().focused);
        EXPECT_EQ(list->focusChild(), list->child(1));
    }
    EXPECT_EQ(table->selectedRows(), QList<int>{1});
    EXPECT_EQ(table->selectedCells(), QList<QAccessibleInterface*>{list->child(1)});

    // A reader chooses a row as a click does, and can leave it unselected.
    EXPECT_TRUE(table->selectRow(2));
    EXPECT_EQ(form_->ListBox1->ItemIndex(), 2);
    EXPECT_TRUE(table->isRowSelected(2));
    EXPECT_FALSE(table->isRowSelected(1));
    // Unselecting the chosen row leaves no row chosen, and ItemIndex goes to -1.
    EXPECT_TRUE(table->unselectRow(2));
    EXPECT_EQ(form_->ListBox1->ItemIndex(), -1);
    EXPECT_EQ(table->selectedRowCount(), 0);
    // Row 3 is past the last row, and row 0 is not selected, so both calls fail.
    EXPECT_FALSE(table->selectRow(3));
    EXPECT_FALSE(table->unselectRow(0));
}

TEST_F(ReaderEventsTest, MovingInAListSendsFocusToTheNewItem)
{
    Load("a\nb\nc\n");
    QWidget* view = form_->ListBox1->Widget();
    view->setFocus();
    form_->ListBox1->Handle()->setCurrentIndex(form_->ListBox1->Model()->index(0));
    // Cleared once row 0 is current, so only the events of the Down key count.
    Events().clear();
    QTest::keyClick(view, Qt::Key_Down);
    // Down from row 0 moves focus to item 1, takes the selection off item 0 and puts it on item 1;
    // End then adds focus on item 2.
    EXPECT_EQ(Seen(QAccessible::Focus, view), QList<int>{1});
    EXPECT_EQ(Seen(QAccessible::SelectionRemove, view), QList<int>{0});
    EXPECT_EQ(Seen(QAccessible::SelectionAdd, view), QList<int>{1});
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(Seen(QAccessible::Focus, view), (QList<int>{1, 2}));
}

TEST_F(ReaderEventsTest, ARefillIsSignalledAndLeavesNoStaleItem)
{
    Load("pear\nfig\n");
    QAccessibleInterface* list = Accessible(form_->ListBox2);
    form_->Lists().TransferToAlphabetical();
    // After sorting, "fig" and "pear" are in that order, so child 1 is "pear". Its id is kept to
    // see it unregistered after the refill.
    QAccessibleInterface* stale = list->child(1);
    ASSERT_EQ(stale->text(QAccessible::Name), "pear");
    const QAccessible::Id staleId = QAccessible::uniqueId(stale);
    Events().clear();

    Load("b\na\nc\nd\ne\n");
    form_->Lists().TransferToAlphabetical();
    QWidget* view = form_->ListBox2->Widget();
    // One model change and one count change for the whole refill, not one event for each row.
    EXPECT_EQ(Seen(QAccessible::TableModelChanged, view).size(), 1) << "one reset of the rows";
    EXPECT_EQ(Seen(QAccessible::DescriptionChanged, view).size(), 1) << "and of the count";
    EXPECT_EQ(list->text(QAccessible::Description), "5 строк");
    // A null for the old id means the old item was taken out of Qt's registry.
    EXPECT_EQ(QAccessible::accessibleInterface(staleId), nullptr) << "the item of the old line is gone";
    // The five new lines sort to a, b, c, d, e, so child 1 is "b".
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), "b");
}

TEST_F(ReaderEventsTest, TheStatusBarSignalsANewText)
{
    QWidget* bar = form_->StatusBar1->Widget();
    form_->StatusBar1->Panels()[0]->SetText(QStringLiteral("Готово"));
    // A panel's new text and a message over the panels both change the bar's name.
    EXPECT_FALSE(Seen(QAccessible::NameChanged, bar).isEmpty()) << "a panel's new text";
    Events().clear();
    form_->StatusBar1->Handle()->showMessage(QStringLiteral("Сохранение"));
    EXPECT_FALSE(Seen(QAccessible::NameChanged, bar).isEmpty()) << "a message over the panels";
}

TEST_F(KeyboardTest, TabCyclesThroughTheControlsInTheLayoutsOrderAndShiftTabGoesBack)
{
    // ListBox1 comes again at the end, so Tab from Button5 wraps round, and Shift+Tab from there
    // goes back to Button5.
    const QStringList order{"ListBox1", "Button1", "ListBox2", "Button2", "Button3", "Button4", "Button5", "ListBox1"};
    ASSERT_EQ(FocusedName(), order.first());
    for (qsizetype i = 1; i < order.size(); ++i) {
        Press(Qt::Key_Tab);
        EXPECT_EQ(FocusedName(), order[i]) << "Tab " << i;
    }
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(FocusedName(), "Button5");
}

// Load with Space, transfer and save with Enter, read the lists with the arrows: no mouse.
TEST_F(KeyboardTest, LoadTransferAndSaveFromTheKeyboardAlone)
{
    WriteBytes(Path("in.txt"), "pear\nApple\nfig\n");
    Press(Qt::Key_Tab);
    ASSERT_EQ(FocusedName(), "Button1");
    AnswerFileDialog(Path("in.txt"));
    Press(Qt::Key_Space);
    // The load keeps the file's order.
    EXPECT_EQ(ItemsOf(*form_->ListBox1), (std::vector<std::string>{"pear", "Apple", "fig"}));
    EXPECT_EQ(FocusedName(), "Button1") << "the focus comes back from the dialog";

    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab);
    ASSERT_EQ(FocusedName(), "Button2");
    Press(Qt::Key_Return);
    EXPECT_EQ(ItemsOf(*form_->ListBox2), (std::vector<std::string>{"Apple", "fig", "pear"}));

    Press(Qt::Key_Tab);
    ASSERT_EQ(FocusedName(), "Button3");
    AnswerFileDialog(Path("out.txt"));
    // The keypad's Enter presses a button as Return does.
    Press(Qt::Key_Enter, Qt::KeypadModifier);
    // The saved text has CR LF after every line, the last one too, though the file read had LF
    // alone.
    EXPECT_EQ(ReadBytes(Path("out.txt")), "Apple\r\nfig\r\npear\r\n");

    // Two steps back from Button3 pass Button2 and land on ListBox2.
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(FocusedName(), "ListBox2");
    // With no row chosen, the first Down chooses the first row.
    Press(Qt::Key_Down);
    EXPECT_EQ(Selected(form_->ListBox2), "Apple");
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    EXPECT_EQ(Selected(form_->ListBox2), "pear");
    Press(Qt::Key_Down);
    EXPECT_EQ(Selected(form_->ListBox2), "pear") << "the last row stays chosen";
    Press(Qt::Key_Up);
    EXPECT_EQ(Selected(form_->ListBox2), "fig");
    Press(Qt::Key_Return);
    EXPECT_EQ(ItemsOf(*form_->ListBox2).size(), 3u) << "Enter in a list presses no button";

    // Enter on Exit ends the program's loop, as a click does.
    bool ran = false;
    // The Exit press must happen inside the loop that Application->Run starts, so a zero timer
    // queues it for the loop's first turn. The 5 second timer ends the loop with 1 should Exit
    // never end it, so the test cannot hang.
    QTimer::singleShot(0, [&] {
        ran = true;
        for (int i = 0; i < 3; ++i)
            Press(Qt::Key_Tab);
        ASSERT_EQ(FocusedName(), "Button4");
        Press(Qt::Key_Return);
    });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    Application->Run();
    EXPECT_TRUE(ran);
    // `ran` shows that the queued presses happened, and Terminated shows that the application
    // marked itself ended.
    EXPECT_TRUE(Application->Terminated());
}

// What a reader is told when a command ends: a notification that comes into view, named by how
// it ended (Qt 6.8 and later send an announcement instead).
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
TEST_F(ReaderEventsTest, ACommandsEndIsAnnounced)
{
    WriteBytes(Path("in.txt"), "b\n\na\n");
    WriteBytes(Path("one.txt"), "z\n");
    // The texts that were told, in the order told, ignoring events that carried none.
    const auto announced = [] {
        QStringList texts;
        for (const SeenEvent& e : Events())
            if (!e.notified.isEmpty())
                texts << e.notified;
        return texts;
    };
    form_->LoadFile(QFile::encodeName(Path("in.txt")).toStdString());
    form_->Transfer();
    form_->SaveFile(QFile::encodeName(Path("out.txt")).toStdString());
    form_->LoadFile(QFile::encodeName(Path("one.txt")).toStdString());
    // "b\n\na\n" counts as three lines, the empty one too. Each command's end is told once with
    // its line count, in the word form that matches the number.
    EXPECT_EQ(announced(), (QStringList{"Загружено: 3 строки", "Готово: 3 строки по алфавиту", "Сохранено: 3 строки",
                                        "Загружено: 1 строка"}));
    // Loading a missing file throws, and the throw is swallowed so the count can be checked after
    // it.
    try {
        form_->LoadFile(QFile::encodeName(Path("missing.txt")).toStdString());
    } catch (...) {
    }
    EXPECT_EQ(announced().size(), 4) << "a failure is read from its box, not announced";
}
#endif

namespace {
// Holds a command's work at its first cancel check until Escape stops it, ten seconds at most.
void HoldUntilCancelled()
{
    // Polls every 5 ms, up to 2000 times, and returns as soon as a cancel is asked for, so the
    // check that called it then stops the work.
    for (int waited = 0; !Work::CancelRequested() && waited < 10000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The keys as the reader's bridge sees them: watching the application from before a command.
class KeysSeenFirst final : public QObject {
public:
    // A filter on the application sees each event before the widget it is sent to.
    KeysSeenFirst() { qApp->installEventFilter(this); }
    QList<QEvent::Type> escape;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only spontaneous Escape presses and releases are kept, the ones that arrive as input and
        // not as events the program sends itself.
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && event->spontaneous())
            escape << event->type();
        // Returning false lets every event go on to its widget.
        return false;
    }
};
}  // namespace

// Escape during a command reaches what watches the application's keys, a screen reader's bridge,
// press and release, and still cancels the command, which no widget hears of.
TEST_F(KeyboardTest, EscapeDuringACommandIsHeardByTheReaderAndCancels)
{
    WriteBytes(Path("in.txt"), "b\na\n");
    KeysSeenFirst seen;
    // The probe holds the load at its cancel check, and the timer sends Escape after 100 ms, so
    // LoadFile must end by throwing EAbort.
    Work::SetCheckProbe(HoldUntilCancelled);
    QTimer::singleShot(100, [this] { QTest::keyClick(Focused(), Qt::Key_Escape); });
    EXPECT_THROW(form_->LoadFile(QFile::encodeName(Path("in.txt")).toStdString()), EAbort);
    // Cleared so no later command is held.
    Work::SetCheckProbe(nullptr);
    EXPECT_EQ(seen.escape, (QList<QEvent::Type>{QEvent::KeyPress, QEvent::KeyRelease}));
    // A cancelled load leaves nothing in the list.
    EXPECT_EQ(form_->ListBox1->Items().Count(), 0) << "the load was cancelled";
}

// A long command's first spoken progress says how to cancel it, once; a cancel is told as the
// other ends are.
TEST_F(ReaderEventsTest, ACancelIsToldAndTheFirstProgressSaysHow)
{
    WriteBytes(Path("in.txt"), "b\na\n");
    const auto told = [] {
        QStringList texts;
        for (const SeenEvent& e : Events())
            if (!e.notified.isEmpty())
                texts << e.notified;
        return texts;
    };
    Work::SetCheckProbe(HoldUntilCancelled);
    // Escape once the progress has been told twice.
    QTimer escape;
    // Every 20 ms it looks at what was told; once two texts are in, it stops itself and sends
    // Escape to the list.
    QObject::connect(&escape, &QTimer::timeout, [&] {
        if (told().size() >= 2) {
            escape.stop();
            QTest::keyClick(form_->ListBox1->Widget(), Qt::Key_Escape);
        }
    });
    escape.start(20);
    EXPECT_THROW(form_->LoadFile(QFile::encodeName(Path("in.txt")).toStdString()), EAbort);
    Work::SetCheckProbe(nullptr);
    const QStringList texts = told();
    // Three texts: the first progress with the cancel hint, a second progress without it, then the
    // cancel.
    ASSERT_EQ(texts.size(), 3) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts[0].startsWith("Загрузка… ") && texts[0].endsWith("%. Esc — отмена")) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith("Загрузка… ") && texts[1].endsWith("%")) << "said once: " << texts[1].toStdString();
    EXPECT_EQ(texts[2], "Загрузка отменена");
}
