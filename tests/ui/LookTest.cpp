// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The window in the desktop's dark and high-contrast looks, measured in its own pixels: the
// colour of its background, and how far the frames of a button, a list, a scroll bar's handle
// and the status panel, and the focus of an empty list, stand out of what lies around them.
#include "UiTestSupport.h"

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
}
