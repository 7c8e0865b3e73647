// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The desktop's dark and high-contrast settings, where Qt does not follow them itself. Qt 6.4
// knows a dark GTK theme by its name but not GNOME's colour scheme; Qt 6.8 knows the colour
// scheme (from xdg-desktop-portal) but keeps the GTK theme's light palette under it; and no Qt
// before 6.10 knows high contrast. So the settings are read here (GTK_THEME, GNOME's gtk-theme,
// the accessibility panel's high-contrast, and the colour scheme: from GNOME's color-scheme up
// to Qt 6.4, from Qt's own QStyleHints after it) and the application gets a palette for them,
// where the theme's palette is not of that kind already. Changes are followed while the
// program runs, as GSettings and Qt report them.
#include <QColor>
#include <QPalette>
#include <QString>

#include <memory>

enum class DesktopLook { AsQtHasIt, Dark, HighContrast, HighContrastInverse };

// GNOME's settings as GTK and GSettings give them; empty where the desktop has none.
struct GnomeAppearance {
    // GTK_THEME: "Name" or "Name:dark"; it overrides the theme for GTK's own programs too.
    QString gtkThemeVariable;
    // org.gnome.desktop.interface gtk-theme.
    QString gtkTheme;
    // "prefer-dark" or another of GNOME's color-scheme values.
    QString colorScheme;
    // org.gnome.desktop.a11y.interface high-contrast, which GNOME's settings switch.
    bool highContrast = false;
};

// The look the settings ask for.
DesktopLook LookOf(const GnomeAppearance& appearance);

// The contrast of two colours as WCAG counts it, from 1 (none) to 21 (black and white).
double ContrastRatio(const QColor& a, const QColor& b);

// A palette whose window is black or white and whose text stands out of it at 7:1 or more.
// There the frames a style draws in a darker shade of the window (Fusion's) vanish on black,
// and the palette's own frame colours are the text's.
bool IsHighContrast(const QPalette& palette);

// Applies the desktop's look to the application palette now and on each change of the settings,
// until it is destroyed. Make it before the windows, whose system colours follow the palette.
class DesktopLookFollower {
public:
    DesktopLookFollower();
    ~DesktopLookFollower();
    DesktopLookFollower(const DesktopLookFollower&) = delete;
    DesktopLookFollower& operator=(const DesktopLookFollower&) = delete;

    DesktopLook Look() const noexcept { return look_; }
    // Reads the settings again and applies what they say.
    void Refresh();

private:
    struct Settings;

    std::unique_ptr<Settings> settings_;
    DesktopLook look_ = DesktopLook::AsQtHasIt;
    // The application's palette is one of ours.
    bool ownPalette_ = false;
};
