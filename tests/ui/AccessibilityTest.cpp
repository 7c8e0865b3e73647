// What a screen reader announces for each control, and the whole program run from the keyboard.
#include "UiTestSupport.h"

#include <QAccessible>
#include <QTest>

namespace {
QString AccessibleName(TControl* c)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c->Widget());
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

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
        ASSERT_NE(Focused(), nullptr);
        QTest::keyClick(Focused(), key, modifiers);
    }
    QString FocusedName() const
    {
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

TEST_F(FormTest, ListsAreNamedByTheirLabelsAndButtonsByTheirCaptions)
{
    const std::pair<TControl*, const char*> cases[] = {
        {form_->ListBox1, "Оригинальный текст:"}, {form_->ListBox2, "Текст по алфавиту:"},
        {form_->Button1, "Загрузить"},           {form_->Button2, ">>"},
        {form_->Button3, "Сохранить"},           {form_->Button4, "Выход"},
        {form_->Button5, "Автор"},
    };
    for (const auto& [control, name] : cases)
        EXPECT_EQ(AccessibleName(control), QString::fromUtf8(name)) << control->Name().toStdString();
    EXPECT_EQ(form_->Label1->Handle()->buddy(), form_->ListBox1->Widget());

    form_->Label2->SetCaption(QStringLiteral("Sorted:"));
    EXPECT_EQ(AccessibleName(form_->ListBox2), "Sorted:") << "a new caption renames its list";
}

TEST_F(FormTest, ALabelNamesOnlyTheNamelessControlRightBelowIt)
{
    const std::pair<const char*, const char*> moves[] = {
        // Label2 above "Выход", which has a name of its own: the label names nothing.
        {"    Left = 288\n    Top = 4\n    Width = 118", "    Left = 288\n    Top = 222\n    Width = 118"},
        // Label1 moved clear of its list.
        {"    Left = 8\n    Top = 4\n    Width = 129", "    Left = 8\n    Top = 236\n    Width = 129"},
    };
    QFile f(QString::fromLatin1(TForm1::LayoutResource));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString layout = QString::fromUtf8(f.readAll());
    for (const auto& [from, to] : moves) {
        ASSERT_TRUE(layout.contains(QString::fromUtf8(from))) << from;
        layout.replace(QString::fromUtf8(from), QString::fromUtf8(to));
    }
    WriteBytes(Path("Moved.dfm"), layout.toStdString());
    TForm1 form(nullptr, Path("Moved.dfm"));
    EXPECT_EQ(AccessibleName(form.Button4), "Выход");
    EXPECT_EQ(AccessibleName(form.ListBox1), "");
    EXPECT_EQ(AccessibleName(form.ListBox2), "");
}

TEST_F(KeyboardTest, TabCyclesThroughTheControlsInTheLayoutsOrderAndShiftTabGoesBack)
{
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
    Press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(ReadBytes(Path("out.txt")), "Apple\r\nfig\r\npear\r\n");

    Press(Qt::Key_Tab, Qt::ShiftModifier);
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(FocusedName(), "ListBox2");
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
    EXPECT_TRUE(Application->Terminated());
}
