// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// A stored layout that does not fit the form stops it loudly, naming the file and line.
#include "UiTestSupport.h"

#include "platform/widgets/EFormError.h"
#include "platform/widgets/TFormParser.h"
#include "platform/widgets/TFormReader.h"

namespace {
// Reads the layout that TForm1 is built from, through its resource name. An unreadable resource
// gives an empty string, which the broken-layout test rejects before using it.
QString StoredLayout()
{
    QFile f(QString::fromLatin1(TForm1::LayoutResource));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Gives the 1-based line of the first match by counting the newlines before it: a match on the
// third line has two before it and gives 3. Gives -1 when nothing matches.
int LineOf(const QString& text, const QString& what)
{
    const qsizetype at = text.indexOf(what);
    return at < 0 ? -1 : static_cast<int>(text.left(at).count(QLatin1Char('\n'))) + 1;
}
}  // namespace

// Each case swaps one text in the stored layout for a broken one and saves the result as
// Broken.dfm. TForm1 must then throw EFormError, whose message starts with the file name and the
// broken text's line and contains the expected phrase.
TEST_F(FormTest, ABrokenLayoutFailsWithTheFileLineAndName)
{
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    const Case cases[] = {
        {"    Caption = 'Выход'", "    Captoin = 'Выход'", "TButton has no property Captoin"},
        {"OnClick = Button5Click", "OnClick = Button6Click", "TForm1 has no handler Button6Click"},
        {"object Button5: TButton", "object Button5: TBotton", "unknown class TBotton"},
        {"object Label2: TLabel", "object Label3: TLabel", "TForm1 has no field Label3"},
        {"object Label2: TLabel", "object Label2: TButton", "the field Label2 cannot hold a TButton"},
        {"    Caption = 'Текст по алфавиту:'", "    OnClick = Button5Click", "TLabel has no event OnClick"},
        {"    Sorted = True", "    Sorted = 1", "Sorted: True or False expected"},
        {"  Position = poScreenCenter", "  Position = poSomewhere", "unsupported position poSomewhere"},
        {"  Caption = 'Кверлин", "  Caption = 'Кверлин' x '", "unexpected"},
    };
    const QString stored = StoredLayout();
    ASSERT_FALSE(stored.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const QString from = QString::fromUtf8(c.from);
        // Each original text must exist, or the case would load an unchanged layout and test
        // nothing.
        ASSERT_TRUE(stored.contains(from));
        QString broken = stored;
        // Only the first occurrence is replaced, so exactly one place in the layout is broken.
        broken.replace(broken.indexOf(from), from.size(), QString::fromUtf8(c.to));
        const QString path = Path("Broken.dfm");
        WriteBytes(path, broken.toStdString());
        try {
            TForm1 form(nullptr, path);
            ADD_FAILURE() << "the broken layout was taken";
        } catch (const EFormError& e) {
            const QString line = QString::number(LineOf(broken, QString::fromUtf8(c.to)));
            const QString message = QString::fromStdString(e.Message());
            EXPECT_TRUE(message.startsWith("Broken.dfm(" + line + "): ")) << e.Message();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << e.Message();
        }
    }
}

// Cuts Button5's whole object block, from its header up to and including the first two-space end
// line after it. The field Button5 is then left with no component.
TEST_F(FormTest, ALayoutWithoutAComponentForAFieldFails)
{
    QString broken = StoredLayout();
    const qsizetype from = broken.indexOf("  object Button5: TButton");
    // Six is the length of the matched text, end line and newline included.
    const qsizetype to = broken.indexOf("  end\n", from) + 6;
    broken.remove(from, to - from);
    WriteBytes(Path("Broken.dfm"), broken.toStdString());
    try {
        TForm1 form(nullptr, Path("Broken.dfm"));
        ADD_FAILURE() << "the layout without Button5 was taken";
    } catch (const EFormError& e) {
        EXPECT_NE(e.Message().find("no component for the field Button5"), std::string::npos) << e.Message();
    }
}

TEST(FormValueStrings, QuotesCharacterCodesAndContinuationsJoin)
{
    // A minimal form that runs TFormReader straight on a text, so that value parsing can be tested
    // without a layout resource.
    class TCaptionForm : public TForm {
    public:
        TCaptionForm() : TForm(nullptr) {}
        QString ClassName() const override { return QStringLiteral("TCaptionForm"); }
        void Read(const QString& text)
        {
            TPublished published(ClassName());
            TFormReader(QStringLiteral("t.dfm"), text).Read(*this, published);
        }
    };
    int argc = 1;
    char arg0[] = "t";
    char* argv[] = {arg0, nullptr};
    TApplication app(argc, argv);
    TCaptionForm form;
    // Traced: 'It''s ' gives It's with a space, #1050#1074 adds two characters by their codes, and
    // the plus carries on into ' end' on the next line.
    form.Read(QStringLiteral("object F: TCaptionForm\n  Caption = 'It''s '#1050#1074 +\n    ' end'\nend\n"));
    EXPECT_EQ(form.Caption(), QStringLiteral("It's Кв end"));
}

// Moves the stored status bar to the top and narrows it; the loaded form must still put it at the
// bottom, full width.
TEST_F(FormTest, TheStatusBarKeepsToTheBottomEdgeWhateverItsStoredPlace)
{
    QString moved = StoredLayout();
    const qsizetype bar = moved.indexOf("object StatusBar1");
    // Thirteen and fifteen are the lengths of the replaced texts. Searching from the bar's object
    // changes the bar's Top and Width, not the form's.
    moved.replace(moved.indexOf("    Top = 271", bar), 13, "    Top = 5");
    moved.replace(moved.indexOf("    Width = 538", bar), 15, "    Width = 20");
    WriteBytes(Path("Moved.dfm"), moved.toStdString());
    TForm1 form(nullptr, Path("Moved.dfm"));
    EXPECT_EQ(form.StatusBar1->BoundsRect(), QRect(0, 271, 538, 19));
}

// The parser alone: no application, no form, no classes.
TEST(FormParser, ReadsObjectsPropertiesAndValuesIntoATree)
{
    const TFormObject root = ParseForm(QStringLiteral("t.dfm"), QStringLiteral(
        "object F: TF\n"
        "  Left = -3\n"
        "  Caption = 'a'#1073\n"
        "  Align = alTop\n"
        "  Style = [fsBold, fsItalic]\n"
        "  object B: TB\n"
        "    Panels = <\n"
        "      item\n"
        "        Width = 50\n"
        "      end>\n"
        "  end\n"
        "end\n"));
    EXPECT_EQ(root.name, QStringLiteral("F"));
    EXPECT_EQ(root.className, QStringLiteral("TF"));
    // F has four properties; the nested object B is a child, not a property.
    ASSERT_EQ(root.properties.size(), 4u);
    EXPECT_EQ(root.properties[0].value.ToInt(), -3);
    EXPECT_EQ(root.properties[1].value.ToString(), QStringLiteral("aб"));
    EXPECT_EQ(root.properties[2].value.ToIdent(), QStringLiteral("alTop"));
    EXPECT_EQ(root.properties[3].value.ToSet(), (QStringList{QStringLiteral("fsBold"), QStringLiteral("fsItalic")}));
    // Lines count from 1: Style is on the fifth line of the text and object B on the sixth.
    EXPECT_EQ(root.properties[3].line, 5);
    ASSERT_EQ(root.children.size(), 1u);
    const TFormObject& b = root.children[0];
    EXPECT_EQ(b.line, 6);
    // A value between angle brackets becomes a collection; its one item holds the Width property.
    const TFormCollection& panels = b.properties.at(0).value.ToCollection();
    ASSERT_EQ(panels.items.size(), 1u);
    EXPECT_EQ(panels.items[0].at(0).name, QStringLiteral("Width"));
    EXPECT_EQ(panels.items[0].at(0).value.ToInt(), 50);

    // An unclosed string is reported with the file name and the line where it opened.
    try {
        ParseForm(QStringLiteral("t.dfm"), QStringLiteral("object F: TF\n  Left = 1\n  Top = 'x\nend\n"));
        ADD_FAILURE() << "an unclosed string was taken";
    } catch (const EFormError& e) {
        EXPECT_EQ(e.Message(), "t.dfm(3): string not closed");
    }
}
