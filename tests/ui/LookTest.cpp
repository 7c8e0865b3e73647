// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The window in the desktop's dark and high-contrast looks, measured in its own pixels: the
// colour of its background, and how far the frames of a button, a list, a scroll bar's handle
// and the status panel, and the focus of an empty list, stand out of what lies around them; and
// in every look the focus marks of a list's line, a button and a field.
#include "UiTestSupport.h"

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// WCAG's contrast of two colours, from 1 to 21.
double Contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a) + 0.05, lb = luminance(b) + 0.05;
    return std::max(la, lb) / std::min(la, lb);
}

// What WCAG asks of the edges of controls against what is next to them.
constexpr double FrameContrast = 3.0;

struct Shown {
    QColor window;
    double button = 0, list = 0, scrollBarHandle = 0, statusPanel = 0;
    // None where the window has no keyboard focus to show.
    std::optional<double> emptyListFocus;
};

class Picture {
public:
    explicit Picture(QWidget& area) : area_(area), image_(area.grab().toImage()), dpr_(image_.devicePixelRatio()) {}

    QColor At(QPoint p) const { return image_.pixelColor((QPointF(p) * dpr_).toPoint()); }

    QRect Of(const QWidget& w) const { return QRect(w.mapTo(&area_, QPoint(0, 0)), w.size()); }

    // The strongest contrast of the two pixels just inside `r`'s left edge, halfway down, with
    // the pixel two to the left of it.
    double LeftEdge(const QRect& r) const
    {
        const int y = r.center().y();
        const QColor outside = At(QPoint(r.left() - 2, y));
        return std::max(Contrast(At(QPoint(r.left(), y)), outside), Contrast(At(QPoint(r.left() + 1, y)), outside));
    }

    // The same at `r`'s right edge, against the pixel two to the right of it.
    double RightEdge(const QRect& r) const
    {
        const int y = r.center().y();
        const QColor outside = At(QPoint(r.right() + 2, y));
        return std::max(Contrast(At(QPoint(r.right(), y)), outside), Contrast(At(QPoint(r.right() - 1, y)), outside));
    }

    // The same for the three rows at the bottom of `r`, against the pixel three below it.
    double BottomEdge(const QRect& r) const { return Rows(r.center().x(), r.bottom() - 2, r.bottom() + 3); }

    // The same for the three rows at the top of `r`, against the pixel three below its bottom.
    double TopEdge(const QRect& r) const { return Rows(r.center().x(), r.top(), r.bottom() + 3); }

private:
    double Rows(int x, int first, int against) const
    {
        const QColor other = At(QPoint(x, against));
        double best = 1;
        for (int y = first; y < first + 3; ++y)
            best = std::max(best, Contrast(At(QPoint(x, y)), other));
        return best;
    }

    QWidget& area_;
    QImage image_;
    qreal dpr_;
};

// The handle of a scroll bar, as the bar's style places it, in the bar's own pixels.
QRect HandleOf(const QScrollBar& bar)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
}

// Between the label over the left list and the one over the right.
QPoint Background(TForm1& form)
{
    return QPoint(form.ListBox1->BoundsRect().right() + 4, 4);
}

// The window shown, with enough lines in the left list for its scroll bar to have a handle, and
// the focus in the right one, empty.
Shown WhatTheWindowShows(TForm1& form)
{
    for (int i = 0; i < 100; ++i)
        form.ListBox1->Items().Add("строка");
    form.Show();
    QWidget* const empty = form.ListBox2->Handle();
    empty->setFocus();
    // On Wayland the compositor decides whether the window has the keyboard, and the headless
    // one may give it none.
    const bool focused = QTest::qWaitFor([empty] { return empty->hasFocus(); }, OnWayland() ? 1000 : 5000);
    EXPECT_TRUE(focused || OnWayland()) << "the right list has no focus";
    QApplication::processEvents();
    QWidget& area = *form.ClientArea();
    const Picture picture(area);
    Shown s;
    s.window = picture.At(Background(form));
    s.button = picture.LeftEdge(picture.Of(*form.Button1->Handle()));
    s.list = picture.LeftEdge(picture.Of(*form.ListBox1->Handle()));
    const QScrollBar& bar = *form.ListBox1->Handle()->verticalScrollBar();
    s.scrollBarHandle = picture.BottomEdge(HandleOf(bar).translated(picture.Of(bar).topLeft()));
    s.statusPanel = picture.LeftEdge(picture.Of(*form.StatusBar1->Panels()[0]->Handle()));
    const QRect firstLine(picture.Of(*form.ListBox2->Handle()->viewport()).topLeft(),
                          QSize(form.ListBox2->Handle()->viewport()->width(), form.ListBox2->ItemHeight()));
    if (focused)
        s.emptyListFocus = picture.TopEdge(firstLine);
    return s;
}

// Black or white, as high-contrast looks have them (GTK's own white is #fdfdfc).
bool IsBlack(const QColor& c)
{
    return Contrast(c, Qt::white) >= 19;
}

bool IsWhite(const QColor& c)
{
    return Contrast(c, Qt::black) >= 19;
}

bool IsDark(const QColor& c)
{
    return c.lightness() <= 0x40;
}

void ExpectFramesStandOut(const Shown& s)
{
    EXPECT_GE(s.button, FrameContrast) << "the button's frame";
    EXPECT_GE(s.list, FrameContrast) << "the list's frame";
    EXPECT_GE(s.scrollBarHandle, FrameContrast) << "the scroll bar's handle";
    EXPECT_GE(s.statusPanel, FrameContrast) << "the status panel's frame";
    if (s.emptyListFocus) {
        EXPECT_GE(*s.emptyListFocus, FrameContrast) << "the focus of the empty list";
    }
}

// The window's colour in the palette Qt gives the style.
QColor AsQtHasIt()
{
    return QApplication::style()->standardPalette().color(QPalette::Button);
}

std::unique_ptr<TApplication> Start()
{
    static int argc = 1;
    static char arg0[] = "kverlin-tests";
    static char* argv[] = {arg0, nullptr};
    return StartApplication(argc, argv);
}

}  // namespace

// GTK's high-contrast themes, as GTK_THEME names them, give the window black on white or white
// on black, with every frame in the text's colour; a dark theme gives it a dark window, here
// where Qt's platform knows no GTK; no theme leaves the window as Qt has it.
TEST(DesktopLook, TheWindowTakesTheLookOfTheGtkTheme)
{
    struct Case {
        const char* theme;
        bool (*window)(const QColor&);
        bool highContrast;
    };
    const Case cases[] = {
        {"HighContrast", IsWhite, true},
        {"HighContrastInverse", IsBlack, true},
        {"Adwaita:dark", IsDark, false},
        {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme ? c.theme : "no GTK_THEME");
        if (c.theme)
            qputenv("GTK_THEME", c.theme);
        else
            qunsetenv("GTK_THEME");
        const std::unique_ptr<TApplication> app = Start();
        const Shown s = WhatTheWindowShows(*Form1);
        if (c.window)
            EXPECT_TRUE(c.window(s.window)) << s.window.name().toStdString();
        else
            EXPECT_EQ(s.window, AsQtHasIt());
        if (c.highContrast)
            ExpectFramesStandOut(s);
    }
    qunsetenv("GTK_THEME");
}

namespace {
// GSettings' key-file backend, as ctest sets it up for the test below: GNOME's settings in a file.
QString GnomeSettingsFile()
{
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/glib-2.0/settings/keyfile");
}

void SetGnomeSettings(const std::string& keyFile)
{
    QDir().mkpath(QFileInfo(GnomeSettingsFile()).path());
    WriteBytes(GnomeSettingsFile(), keyFile);
}

// The colour the window shows once `wanted` says yes to it, or after five seconds.
QColor WindowColourOnceIt(TForm1& form, bool (*wanted)(const QColor&))
{
    const auto colour = [&form] { return Picture(*form.ClientArea()).At(Background(form)); };
    (void)QTest::qWaitFor([&] { return wanted(colour()); }, 5000);
    return colour();
}

bool IsAsQtHasIt(const QColor& c)
{
    return c == AsQtHasIt();
}
}  // namespace

// GNOME's own settings: the accessibility panel's high contrast, the interface's GTK theme and
// its colour scheme, each followed as it changes while the program runs. ctest runs this with
// GSettings reading a key file of its own.
TEST(DesktopLook, TheWindowFollowsGnomesSettingsWhileItRuns)
{
    if (qgetenv("GSETTINGS_BACKEND") != "keyfile" || qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
        GTEST_SKIP() << "runs with GSETTINGS_BACKEND=keyfile and a folder of its own in XDG_CONFIG_HOME";
    qunsetenv("GTK_THEME");
    SetGnomeSettings("[org/gnome/desktop/a11y/interface]\nhigh-contrast=true\n");
    const std::unique_ptr<TApplication> app = Start();
    {
        const Shown s = WhatTheWindowShows(*Form1);
        EXPECT_TRUE(IsWhite(s.window)) << s.window.name().toStdString();
        ExpectFramesStandOut(s);
    }

    SetGnomeSettings("[org/gnome/desktop/interface]\ngtk-theme='HighContrastInverse'\n");
    EXPECT_TRUE(IsBlack(WindowColourOnceIt(*Form1, IsBlack)));
    ExpectFramesStandOut(WhatTheWindowShows(*Form1));
    EXPECT_TRUE(IsWhite(Form1->Button1->Handle()->palette().color(QPalette::ButtonText)))
        << "the layout's clWindowText follows the new palette";

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // From Qt 6.5 on, the colour scheme is Qt's, from xdg-desktop-portal; before, GNOME's setting.
    SetGnomeSettings("[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n");
    EXPECT_TRUE(IsDark(WindowColourOnceIt(*Form1, IsDark)));
#endif
    SetGnomeSettings("[org/gnome/desktop/interface]\ncolor-scheme='default'\n");
    EXPECT_EQ(WindowColourOnceIt(*Form1, IsAsQtHasIt), AsQtHasIt());
}

namespace {
// How far the focus marks stand out: for each control, the weakest place along its edge, where
// the strongest of the three pixels inside it differs between the control with and without the
// keyboard focus (what the mark is drawn over is what lies next to it).
struct FocusMarks {
    double currentLine = 0, selectedLine = 0, button = 0, listEdge = 0;
};

void PrintTo(const FocusMarks& m, std::ostream* os)
{
    *os << "current line " << m.currentLine << ", selected line " << m.selectedLine << ", button " << m.button
        << ", list edge " << m.listEdge;
}

double MarkAlongEdge(const QImage& without, const QImage& with, const QRect& r, qreal dpr)
{
    const auto at = [dpr](const QImage& image, QPoint p) { return image.pixelColor((QPointF(p) * dpr).toPoint()); };
    const auto strongest = [&](QPoint p, QPoint inward) {
        double best = 1;
        for (int i = 0; i < 3; ++i, p += inward)
            best = std::max(best, Contrast(at(without, p), at(with, p)));
        return best;
    };
    double weakest = 21;
    // Rounded corners aside.
    for (int x = r.left() + 4; x <= r.right() - 4; ++x)
        weakest = std::min({weakest, strongest({x, r.top()}, {0, 1}), strongest({x, r.bottom()}, {0, -1})});
    for (int y = r.top() + 4; y <= r.bottom() - 4; ++y)
        weakest = std::min({weakest, strongest({r.left(), y}, {1, 0}), strongest({r.right(), y}, {-1, 0})});
    return weakest;
}

constexpr double NotMeasured = -1;

// The mark of `control` in the rectangle `r` of `area`, from a picture with the focus on
// `elsewhere` and one with it on the control, as a user's Tab gives it.
double FocusMark(QWidget& area, QWidget& control, QWidget& elsewhere, const QRect& r)
{
    const auto picture = [&](QWidget& focus) {
        focus.setFocus(Qt::TabFocusReason);
        // What the first Tab in a window does: from then on it shows where the keys go.
        area.window()->setAttribute(Qt::WA_KeyboardFocusChange);
        (void)QTest::qWaitFor([&focus] { return focus.hasFocus(); }, OnWayland() ? 1000 : 5000);
        QApplication::processEvents();
        return area.grab().toImage();
    };
    const QImage without = picture(elsewhere);
    const QImage with = picture(control);
    // On Wayland the compositor decides whether the window has the keyboard, and the headless
    // one may give it none.
    if (!control.hasFocus())
        return OnWayland() ? NotMeasured : 0;
    return MarkAlongEdge(without, with, r, with.devicePixelRatio());
}

void ExpectMark(double mark, const char* what)
{
    if (mark != NotMeasured) {
        EXPECT_GE(mark, FrameContrast) << what;
    }
}

double FocusMark(TForm1& form, QWidget& control, const QRect& r)
{
    QWidget& elsewhere = &control == form.Button4->Handle() ? *form.Button5->Handle() : *form.Button4->Handle();
    return FocusMark(*form.ClientArea(), control, elsewhere, r);
}

FocusMarks FocusMarksShown(TForm1& form)
{
    for (int i = 0; i < 100; ++i)
        form.ListBox1->Items().Add("строка");
    form.Show();
    (void)QTest::qWaitForWindowActive(form.Handle());
    const Picture picture(*form.ClientArea());
    FocusMarks m;
    QAbstractItemView& list = *form.ListBox1->Handle();
    m.listEdge = picture.LeftEdge(picture.Of(list));
    // A compositor that gives the window no keyboard gives no focus to measure.
    if (OnWayland() && !form.Handle()->isActiveWindow()) {
        m.currentLine = m.selectedLine = m.button = NotMeasured;
        return m;
    }
    const QRect line(picture.Of(*list.viewport()).topLeft() + QPoint(0, 2 * form.ListBox1->ItemHeight()),
                     QSize(list.viewport()->width(), form.ListBox1->ItemHeight()));
    list.setCurrentIndex(form.ListBox1->Model()->index(2));
    list.selectionModel()->clearSelection();
    m.currentLine = FocusMark(form, list, line);
    list.selectionModel()->select(form.ListBox1->Model()->index(2), QItemSelectionModel::ClearAndSelect);
    m.selectedLine = FocusMark(form, list, line);
    m.button = FocusMark(form, *form.Button1->Handle(), picture.Of(*form.Button1->Handle()));
    return m;
}

void ExpectFocusMarksStandOut(const FocusMarks& m)
{
    std::printf("focus marks: %s\n", ::testing::PrintToString(m).c_str());
    ExpectMark(m.currentLine, "the current line of a list");
    ExpectMark(m.selectedLine, "the current line of a list, chosen");
    ExpectMark(m.button, "a button");
    EXPECT_GE(m.listEdge, FrameContrast) << "the list's edge against the window";
}
}  // namespace

namespace {
// What high contrast must still show: the focus of the open dialog's name field, the text of
// its Open button while it is disabled, and the edge of the progress bar.
struct HighContrastDetails {
    double nameFieldFocus = 0, disabledText = 0, progressBar = 0;
};

HighContrastDetails HighContrastDetailsShown(TForm1& form)
{
    form.Show();
    (void)QTest::qWaitForWindowActive(form.Handle());
    HighContrastDetails d;
    bool shown = false;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        shown = true;
        QLineEdit* edit = FileNameEdit(dialog);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QWidget* elsewhere = nullptr;
        for (const char* view : {"listView", "treeView"})
            if (auto* w = dialog->findChild<QWidget*>(QLatin1String(view)); w && w->isVisible())
                elsewhere = w;
        if (edit && buttons && elsewhere) {
            edit->clear();
            const QRect r(edit->mapTo(dialog, QPoint(0, 0)), edit->size());
            // Qt 6.4's Wayland client crashes drawing a field's cursor for a compositor with no
            // keyboard (the headless one), which gives no focus to measure anyway.
            d.nameFieldFocus = OnWayland() ? NotMeasured : FocusMark(*dialog, *edit, *elsewhere, r);
            if (const QPushButton* open = buttons->button(QDialogButtonBox::Open); open && !open->isEnabled())
                d.disabledText = Contrast(open->palette().color(QPalette::Disabled, QPalette::ButtonText),
                                          open->palette().color(QPalette::Disabled, QPalette::Button));
        }
        dialog->reject();
    });
    form.Button1->Click();
    EXPECT_TRUE(shown);
    form.StatusBar1->ShowProgress(QStringLiteral("Сортировка…"), 0.4, QStringLiteral("(Esc — отмена)"));
    QApplication::processEvents();
    if (auto* bar = form.StatusBar1->Handle()->findChild<QProgressBar*>()) {
        const Picture picture(*form.ClientArea());
        // At its end, which the filling has not reached.
        d.progressBar = picture.RightEdge(picture.Of(*bar));
    }
    form.StatusBar1->HideProgress();
    return d;
}

void ExpectHighContrastDetails(const HighContrastDetails& d)
{
    std::printf("high contrast: name field's focus %.2f, disabled text %.2f, progress bar %.2f\n", d.nameFieldFocus,
                d.disabledText, d.progressBar);
    ExpectMark(d.nameFieldFocus, "the focus of the file dialog's name field");
    EXPECT_GE(d.disabledText, FrameContrast) << "the text of a disabled button";
    EXPECT_GE(d.progressBar, FrameContrast) << "the progress bar's edge";
}
}  // namespace

// High contrast, black on white and white on black, still shows a field's focus, a disabled
// button's text and the progress bar.
TEST(DesktopLook, HighContrastShowsAFieldsFocusDisabledTextsAndTheProgressBar)
{
    for (const char* theme : {"HighContrast", "HighContrastInverse"}) {
        SCOPED_TRACE(theme);
        qputenv("GTK_THEME", theme);
        const std::unique_ptr<TApplication> app = Start();
        ExpectHighContrastDetails(HighContrastDetailsShown(*Form1));
    }
    qunsetenv("GTK_THEME");
}

// The keyboard's focus, where it is, stands out of what is next to it in every look: Qt's own,
// the dark one and GTK's high-contrast themes here; under ctest also with GTK's own platform
// theme and in KDE's colour schemes, on an X server.
TEST(DesktopLook, FocusMarksStandOutInEveryLook)
{
    const bool kde = qgetenv("XDG_CURRENT_DESKTOP") == "KDE";
    const char* const themes[] = {nullptr, "Adwaita:dark", "HighContrast", "HighContrastInverse"};
    for (const char* theme : themes) {
        // KDE's scheme is the look there.
        if (kde && theme)
            continue;
        SCOPED_TRACE(theme ? theme : "no GTK_THEME");
        if (theme)
            qputenv("GTK_THEME", theme);
        else
            qunsetenv("GTK_THEME");
        const std::unique_ptr<TApplication> app = Start();
        ExpectFocusMarksStandOut(FocusMarksShown(*Form1));
    }
    qunsetenv("GTK_THEME");
}

// A KDE colour scheme of white on black, as Qt reads it on KDE's desktop: Qt's Fusion style
// would draw its frames in a darker black. ctest runs this on an X server with such a scheme.
TEST(DesktopLook, AHighContrastKdeSchemeKeepsTheFramesVisible)
{
    if (qgetenv("XDG_CURRENT_DESKTOP") != "KDE")
        GTEST_SKIP() << "runs on KDE's desktop with a colour scheme of white on black";
    const std::unique_ptr<TApplication> app = Start();
    const Shown s = WhatTheWindowShows(*Form1);
    EXPECT_TRUE(IsBlack(s.window)) << "the scheme's window is " << s.window.name().toStdString();
    ExpectFramesStandOut(s);
    ExpectHighContrastDetails(HighContrastDetailsShown(*Form1));
}
