// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The window as the stored layout builds it: what a user sees before touching anything.
#include "UiTestSupport.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStyleOptionButton>
#include <QToolTip>

#include <map>
#include <set>

namespace {
// One expected control of the stored layout: its component name, class name, bounds in client
// coordinates, tab order and caption. A zero width means the size is not compared, and a null
// caption means the caption is not compared.
struct ControlRow {
    const char* name;
    const char* className;
    int left, top, width, height;
    int tab;  // -1: takes no focus
    const char* caption;
};

// Labels size themselves to their text, so their width and height are checked apart.
const ControlRow controls[] = {
    {"Label1", "TLabel", 8, 4, 0, 0, -1, "Оригинальный текст:"},
    {"Label2", "TLabel", 288, 4, 0, 0, -1, "Текст по алфавиту:"},
    {"ListBox1", "TListBox", 8, 20, 241, 209, 0, nullptr},
    {"Button1", "TButton", 8, 238, 75, 25, 1, "Загрузить"},
    {"ListBox2", "TListBox", 288, 20, 241, 209, 2, nullptr},
    {"Button2", "TButton", 256, 116, 25, 25, 3, ">>"},
    {"Button3", "TButton", 456, 238, 75, 25, 4, "Сохранить"},
    {"Button4", "TButton", 288, 238, 75, 25, 5, "Выход"},
    {"Button5", "TButton", 176, 238, 75, 25, 6, "Автор"},
    {"StatusBar1", "TStatusBar", 0, 271, 538, 19, -1, nullptr},
};

// Only buttons and labels carry a caption here. Any other component gives an empty string, and the
// rows for lists and the status bar have a null caption, so they never ask for one.
QString CaptionOf(TComponent* c)
{
    if (auto* b = dynamic_cast<TButton*>(c))
        return b->Caption();
    if (auto* l = dynamic_cast<TLabel*>(c))
        return l->Caption();
    return {};
}
}  // namespace

// For each table row, finds the component by name and checks its class, its top-left corner and
// its size (unless the width is zero). It then checks its tab order and that it takes focus when
// its tab is zero or more.
TEST_F(FormTest, EveryControlHasTheClassPlaceCaptionAndTabOrderOfTheLayout)
{
    EXPECT_EQ(form_->Name(), "Form1");
    for (const ControlRow& row : controls) {
        SCOPED_TRACE(row.name);
        TComponent* c = form_->FindComponent(QString::fromLatin1(row.name));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->ClassName(), QString::fromLatin1(row.className));
        auto* control = dynamic_cast<TControl*>(c);
        ASSERT_NE(control, nullptr);
        const QRect r = control->BoundsRect();
        EXPECT_EQ(r.topLeft(), QPoint(row.left, row.top));
        // A zero width marks a label, whose size follows its text; the caption-fit test checks
        // that instead.
        if (row.width) {
            EXPECT_EQ(r.size(), QSize(row.width, row.height));
        }
        EXPECT_EQ(control->TabOrder(), row.tab);
        // Ties the focus policy to the tab column: a row with tab -1 must have Qt::NoFocus, and
        // any other must accept focus.
        EXPECT_EQ(control->Widget()->focusPolicy() != Qt::NoFocus, row.tab >= 0);
        if (row.caption) {
            EXPECT_EQ(CaptionOf(c), QString::fromUtf8(row.caption));
        }
    }
    // The dialogs are not in the table, so they are looked up by name on their own.
    for (const char* name : {"OpenDialog1", "SaveDialog1"})
        ASSERT_NE(form_->FindComponent(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(form_->OpenDialog1->ClassName(), "TOpenDialog");
    EXPECT_EQ(form_->SaveDialog1->ClassName(), "TSaveDialog");
    EXPECT_FALSE(form_->ListBox1->Sorted());
    EXPECT_TRUE(form_->ListBox2->Sorted());
    EXPECT_EQ(form_->ListBox1->ItemHeight(), 13);
    EXPECT_EQ(form_->ListBox2->ItemHeight(), 13);
    for (TButton* b : {form_->Button1, form_->Button2, form_->Button3, form_->Button4, form_->Button5}) {
        EXPECT_FALSE(b->Handle()->isDefault());
        EXPECT_FALSE(b->Handle()->autoDefault());
    }
}

// Follows nextInFocusChain once round from ListBox1, keeping only form controls that accept tab
// focus, so labels and the status bar drop out. The cap of 20 names ends the walk if the chain
// never comes back to the start.
TEST_F(FormTest, TabWalksTheListsAndButtonsInTheLayoutsOrder)
{
    form_->Show();
    // Maps each control's widget back to its component name, so that any other widget in the chain
    // is skipped.
    std::map<QWidget*, QString> ours;
    for (int i = 0; i < form_->ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(form_->Component(i)))
            ours[c->Widget()] = c->Name();

    QStringList walked;
    QWidget* start = form_->ListBox1->Widget();
    QWidget* w = start;
    do {
        // TabFocus is a bit of the policy, so StrongFocus and WheelFocus pass and ClickFocus alone
        // does not.
        if (ours.count(w) && (w->focusPolicy() & Qt::TabFocus))
            walked << ours[w];
        w = w->nextInFocusChain();
    } while (w != start && walked.size() < 20);
    EXPECT_EQ(walked, (QStringList{"ListBox1", "Button1", "ListBox2", "Button2", "Button3", "Button4", "Button5"}));
    // After Show, the focus lands on ListBox1, the control with tab order 0.
    EXPECT_EQ(form_->Handle()->focusWidget(), start) << "the first in tab order has the focus";
}

TEST_F(FormTest, WindowHasItsCaptionFixedClientSizeTitleButtonsAndColour)
{
    QWidget* w = form_->Handle();
    EXPECT_EQ(w->windowTitle(), "Кверлин v1.0 - Home Edition");
    // The window is its client area, and the title bar it draws itself where Qt would draw one.
    EXPECT_EQ(form_->ClientArea()->size(), QSize(538, 290));
    // The outer height is the client height plus the client area's offset, the title bar the
    // window draws itself. For example, an offset of 24 would make it 538 by 314.
    EXPECT_EQ(w->size(), QSize(538, 290 + form_->ClientArea()->y()));
    // Equal minimum and maximum sizes pin the window, in keeping with the missing maximize hint.
    EXPECT_EQ(w->minimumSize(), w->size());
    EXPECT_EQ(w->maximumSize(), w->size());
    const Qt::WindowFlags f = w->windowFlags();
    EXPECT_TRUE(f & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    // The window background takes the application palette's button colour, not its window colour.
    EXPECT_EQ(w->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    EXPECT_FALSE(w->windowIcon().isNull());
    // Only the fixed start of the hint is checked here; the status bar test compares the whole
    // text after Show.
    EXPECT_TRUE(form_->StatusBar1->Hint().startsWith("Заходите на "));
    EXPECT_FALSE(form_->StatusBar1->Widget()->isWindow());
    EXPECT_TRUE(form_->StatusBar1->Widget()->toolTip().isEmpty()) << "hints are off for the window";
}

// Compares the frame's centre, title and borders included, with the primary screen's centre,
// allowing one pixel for rounding when the difference is odd.
TEST_F(FormTest, FirstShowCentresTheWindowOnTheScreen)
{
    if (OnWayland())
        GTEST_SKIP() << "the Wayland compositor places windows itself";
    form_->Show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint centre = form_->Handle()->frameGeometry().center();
    EXPECT_LE(std::abs(centre.x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(centre.y() - screen.center().y()), 1);
}

// Loads the icon from the Qt resource and counts its distinct pixel values: at most 16 for the
// colour limit, and at least 4, which a blank or two-tone image would not reach.
TEST_F(FormTest, ApplicationIconIs32By32In16Colours)
{
    const QImage icon(QStringLiteral(":/ui/Kverlin.xpm"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    std::set<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            colours.insert(icon.pixel(x, y));
    EXPECT_LE(colours.size(), 16u);
    EXPECT_GE(colours.size(), 4u);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

TEST_F(FormTest, ShowAddsOnePanelWithTheStatusTextAcrossTheWholeBar)
{
    EXPECT_EQ(form_->StatusBar1->Panels().Count(), 0);
    form_->Show();
    // Pending events run before the count is read, so a panel that Show adds through a queued step
    // is seen too.
    QApplication::processEvents();
    ASSERT_EQ(form_->StatusBar1->Panels().Count(), 1);
    // The panel text is the hint with nine leading spaces, so dropping them with mid(9) must give
    // the hint exactly.
    const QString expected = QStringLiteral("         Заходите на ") + QStringLiteral(KV_TEST_SITE_ADDRESS) +
                             QStringLiteral(". Здесь вы найдете много полезной информации и программ.");
    EXPECT_EQ(form_->StatusBar1->Panels()[0]->Text(), expected);
    EXPECT_EQ(form_->StatusBar1->Hint(), expected.mid(9));

    // The bar keeps its stored place after Show, and its one panel reaches to within a few pixels
    // of both ends.
    const QRect bar = form_->StatusBar1->BoundsRect();
    EXPECT_EQ(bar, QRect(0, 271, 538, 19));
    const QRect panel = form_->StatusBar1->Panels()[0]->Handle()->geometry();
    EXPECT_LE(panel.left(), 3);
    EXPECT_GE(panel.right(), bar.width() - 4);
    EXPECT_TRUE(form_->StatusBar1->Panels()[0]->Handle()->isVisible());
    EXPECT_FALSE(form_->StatusBar1->Handle()->isSizeGripEnabled());
}

// QFontInfo reports the font actually resolved, not the one asked for, so a family missing on the
// machine fails here. The status bar's font must not be bold and must share its family with the
// tooltip font.
TEST_F(FormTest, ControlsUseTheBoldWindowFontAndTheStatusBarTheSystemFont)
{
    for (TControl* c : std::initializer_list<TControl*>{form_->Label1, form_->ListBox1, form_->Button1}) {
        const QFontInfo info(c->Widget()->font());
        EXPECT_EQ(info.family(), "Liberation Sans") << c->Name().toStdString();
        EXPECT_TRUE(info.bold());
        EXPECT_EQ(info.pixelSize(), 11);
    }
    const QFont bar = form_->StatusBar1->Widget()->font();
    EXPECT_FALSE(QFontInfo(bar).bold());
    EXPECT_EQ(bar.family(), QToolTip::font().family());
}

TEST_F(FormTest, CaptionsFitTheirControlsAndNoControlsOverlap)
{
    form_->Show();
    QApplication::processEvents();
    for (TButton* b : {form_->Button1, form_->Button2, form_->Button3, form_->Button4, form_->Button5}) {
        SCOPED_TRACE(b->Name().toStdString());
        QPushButton* pb = b->Handle();
        QStyleOptionButton opt;
        opt.initFrom(pb);
        opt.text = pb->text();
        // The room for text is the style's contents rectangle, inside the button's frame, not the
        // whole button.
        const QRect room = pb->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, pb);
        const QFontMetrics fm(pb->font());
        EXPECT_LE(fm.horizontalAdvance(pb->text()), room.width());
        EXPECT_LE(fm.height(), room.height());
    }
    for (TLabel* l : {form_->Label1, form_->Label2}) {
        SCOPED_TRACE(l->Name().toStdString());
        const QFontMetrics fm(l->Handle()->font());
        const QRect r = l->BoundsRect();
        EXPECT_GE(r.width(), fm.horizontalAdvance(l->Caption()));
        EXPECT_GE(r.height(), fm.height());
        // A label's width lies between its text width and four pixels more.
        EXPECT_LE(r.width(), fm.horizontalAdvance(l->Caption()) + 4) << "the label sizes itself to its text";
    }
    std::vector<TControl*> all;
    for (int i = 0; i < form_->ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(form_->Component(i)))
            all.push_back(c);
    // Ten controls, one for each row of the table.
    ASSERT_EQ(all.size(), 10u);
    // Each control must lie inside the 538 by 290 client area. Each pair is compared once, with j
    // starting after i, and no two bounds rectangles may share a pixel.
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_TRUE(QRect(0, 0, 538, 290).contains(all[i]->BoundsRect())) << all[i]->Name().toStdString();
        for (std::size_t j = i + 1; j < all.size(); ++j)
            EXPECT_FALSE(all[i]->BoundsRect().intersects(all[j]->BoundsRect()))
                << all[i]->Name().toStdString() << " overlaps " << all[j]->Name().toStdString();
    }
}
