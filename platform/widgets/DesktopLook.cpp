// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// GLib's headers name struct members "signals", which Qt's keyword macro would rewrite: they come
// before any of Qt's.
#include <gio/gio.h>

#include "platform/widgets/DesktopLook.h"

#include <QApplication>
#include <QStyleHints>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

// --- The palettes ---

struct RoleColour {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    QRgb rgb;
};

// Qt's own dark palette, which Qt 6.4 gives a dark GTK theme (GTK_THEME=Adwaita:dark): the
// colour scheme looks the same as the theme.
constexpr RoleColour darkColours[] = {
    {QPalette::All, QPalette::Window, 0x323232},       {QPalette::All, QPalette::WindowText, 0xf0f0f0},
    {QPalette::All, QPalette::Base, 0x242424},         {QPalette::All, QPalette::AlternateBase, 0x2b2b2b},
    {QPalette::All, QPalette::Text, 0xf0f0f0},         {QPalette::All, QPalette::Button, 0x323232},
    {QPalette::All, QPalette::ButtonText, 0xf0f0f0},   {QPalette::All, QPalette::BrightText, 0x4b4b4b},
    {QPalette::All, QPalette::Light, 0x4b4b4b},        {QPalette::All, QPalette::Midlight, 0x2a2a2a},
    {QPalette::All, QPalette::Mid, 0x262626},          {QPalette::All, QPalette::Dark, 0x212121},
    {QPalette::All, QPalette::Shadow, 0x191919},       {QPalette::All, QPalette::Highlight, 0x308cc6},
    {QPalette::All, QPalette::HighlightedText, 0xf0f0f0}, {QPalette::All, QPalette::Link, 0x308cc6},
    {QPalette::Disabled, QPalette::WindowText, 0x828282}, {QPalette::Disabled, QPalette::Text, 0x828282},
    {QPalette::Disabled, QPalette::ButtonText, 0x828282}, {QPalette::Disabled, QPalette::Base, 0x323232},
    {QPalette::Disabled, QPalette::Dark, 0xbebebe},    {QPalette::Disabled, QPalette::Shadow, 0x252525},
    {QPalette::Disabled, QPalette::Highlight, 0x919191},
};

// Black on white, every frame black; the selection GTK's HighContrast theme has.
constexpr RoleColour highContrastColours[] = {
    {QPalette::All, QPalette::Window, 0xffffff},       {QPalette::All, QPalette::WindowText, 0x000000},
    {QPalette::All, QPalette::Base, 0xffffff},         {QPalette::All, QPalette::AlternateBase, 0xffffff},
    {QPalette::All, QPalette::Text, 0x000000},         {QPalette::All, QPalette::Button, 0xffffff},
    {QPalette::All, QPalette::ButtonText, 0x000000},   {QPalette::All, QPalette::BrightText, 0x000000},
    {QPalette::All, QPalette::Light, 0x000000},        {QPalette::All, QPalette::Midlight, 0x000000},
    {QPalette::All, QPalette::Mid, 0x000000},          {QPalette::All, QPalette::Dark, 0x000000},
    {QPalette::All, QPalette::Shadow, 0x000000},       {QPalette::All, QPalette::Highlight, 0x1b6acb},
    {QPalette::All, QPalette::HighlightedText, 0xffffff}, {QPalette::All, QPalette::Link, 0x0000cc},
    {QPalette::All, QPalette::ToolTipBase, 0xffffff},  {QPalette::All, QPalette::ToolTipText, 0x000000},
    {QPalette::All, QPalette::PlaceholderText, 0x595959},
    {QPalette::Disabled, QPalette::WindowText, 0x595959}, {QPalette::Disabled, QPalette::Text, 0x595959},
    {QPalette::Disabled, QPalette::ButtonText, 0x595959},
};

// White on black, every frame white; the selection yellow, as high-contrast desktops have it.
constexpr RoleColour highContrastInverseColours[] = {
    {QPalette::All, QPalette::Window, 0x000000},       {QPalette::All, QPalette::WindowText, 0xffffff},
    {QPalette::All, QPalette::Base, 0x000000},         {QPalette::All, QPalette::AlternateBase, 0x000000},
    {QPalette::All, QPalette::Text, 0xffffff},         {QPalette::All, QPalette::Button, 0x000000},
    {QPalette::All, QPalette::ButtonText, 0xffffff},   {QPalette::All, QPalette::BrightText, 0xffffff},
    {QPalette::All, QPalette::Light, 0xffffff},        {QPalette::All, QPalette::Midlight, 0xffffff},
    {QPalette::All, QPalette::Mid, 0xffffff},          {QPalette::All, QPalette::Dark, 0xffffff},
    {QPalette::All, QPalette::Shadow, 0xffffff},       {QPalette::All, QPalette::Highlight, 0xffff00},
    {QPalette::All, QPalette::HighlightedText, 0x000000}, {QPalette::All, QPalette::Link, 0x80c0ff},
    {QPalette::All, QPalette::ToolTipBase, 0x000000},  {QPalette::All, QPalette::ToolTipText, 0xffffff},
    {QPalette::All, QPalette::PlaceholderText, 0xa6a6a6},
    {QPalette::Disabled, QPalette::WindowText, 0xa6a6a6}, {QPalette::Disabled, QPalette::Text, 0xa6a6a6},
    {QPalette::Disabled, QPalette::ButtonText, 0xa6a6a6},
};

struct LookPalette {
    DesktopLook look;
    const RoleColour* begin;
    const RoleColour* end;
    // A theme palette that already is of this kind is the desktop's own and is kept (a dark KDE
    // colour scheme, a high-contrast one).
    bool (*alreadyIs)(const QPalette&);
};

bool IsDark(const QPalette& p)
{
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

bool IsLightHighContrast(const QPalette& p)
{
    return IsHighContrast(p) && !IsDark(p);
}

bool IsDarkHighContrast(const QPalette& p)
{
    return IsHighContrast(p) && IsDark(p);
}

const LookPalette lookPalettes[] = {
    {DesktopLook::Dark, std::begin(darkColours), std::end(darkColours), IsDark},
    {DesktopLook::HighContrast, std::begin(highContrastColours), std::end(highContrastColours), IsLightHighContrast},
    {DesktopLook::HighContrastInverse, std::begin(highContrastInverseColours), std::end(highContrastInverseColours),
     IsDarkHighContrast},
};

QPalette PaletteOf(const RoleColour* begin, const RoleColour* end)
{
    QPalette palette;
    for (const RoleColour* c = begin; c != end; ++c)
        palette.setColor(c->group, c->role, QColor::fromRgb(c->rgb));
    return palette;
}

// --- GNOME's settings ---

// GTK's theme names that mean a look of their own.
struct ThemeLook {
    const char* name;
    DesktopLook look;
};
constexpr ThemeLook themeLooks[] = {
    {"HighContrast", DesktopLook::HighContrast},
    {"HighContrastInverse", DesktopLook::HighContrastInverse},
};

double Luminance(const QColor& c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// Black and white windows, as high-contrast schemes have them, and nothing milder: Qt's own
// light grey window (luminance 0.86) and dark grey one (0.03) are not.
constexpr double BlackWindowLuminance = 0.01;
constexpr double WhiteWindowLuminance = 0.95;
constexpr double HighContrastTextRatio = 7.0;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using SettingsPointer = std::unique_ptr<GSettings, GObjectUnref>;

// A schema's settings, or none where the schema is not installed: GSettings would abort.
SettingsPointer OpenSettings(const char* schemaId)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema)
        return nullptr;
    SettingsPointer settings(g_settings_new_full(schema, nullptr, nullptr));
    g_settings_schema_unref(schema);
    return settings;
}

// Older schemas lack newer keys (color-scheme came with GNOME 42), and GSettings aborts on a
// key it does not know.
bool HasKey(GSettings* settings, const char* key)
{
    if (!settings)
        return false;
    GSettingsSchema* schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    const bool has = schema && g_settings_schema_has_key(schema, key);
    if (schema)
        g_settings_schema_unref(schema);
    return has;
}

QString StringKey(GSettings* settings, const char* key)
{
    if (!HasKey(settings, key))
        return {};
    gchar* value = g_settings_get_string(settings, key);
    const QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

}  // namespace

DesktopLook LookOf(const GnomeAppearance& appearance)
{
    const QString theme = appearance.gtkThemeVariable.isEmpty() ? appearance.gtkTheme : appearance.gtkThemeVariable;
    const QString name = theme.section(QLatin1Char(':'), 0, 0);
    for (const ThemeLook& t : themeLooks)
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return t.look;
    const bool dark = appearance.colorScheme == QLatin1String("prefer-dark") ||
                      theme.section(QLatin1Char(':'), 1) == QLatin1String("dark") ||
                      name.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive);
    if (appearance.highContrast)
        return dark ? DesktopLook::HighContrastInverse : DesktopLook::HighContrast;
    if (dark)
        return DesktopLook::Dark;
    return DesktopLook::AsQtHasIt;
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsHighContrast(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const double l = Luminance(window);
    return (l <= BlackWindowLuminance || l >= WhiteWindowLuminance) &&
           ContrastRatio(window, palette.color(QPalette::WindowText)) >= HighContrastTextRatio;
}

struct DesktopLookFollower::Settings {
    SettingsPointer interface = OpenSettings("org.gnome.desktop.interface");
    SettingsPointer accessibility = OpenSettings("org.gnome.desktop.a11y.interface");
    std::array<gulong, 2> handlers{};
    QMetaObject::Connection colorScheme;
};

namespace {
void OnSettingChanged(GSettings*, const gchar*, gpointer follower) noexcept;
}

DesktopLookFollower::DesktopLookFollower() : settings_(std::make_unique<Settings>())
{
    // GSettings reports through GLib's main loop, which Qt's event loop runs (unless QT_NO_GLIB).
    GSettings* const watched[] = {settings_->interface.get(), settings_->accessibility.get()};
    for (std::size_t i = 0; i < settings_->handlers.size(); ++i)
        if (watched[i])
            settings_->handlers[i] = g_signal_connect(watched[i], "changed", G_CALLBACK(OnSettingChanged), this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // Qt reads the portal's scheme after start-up, a moment later.
    settings_->colorScheme = QObject::connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged,
                                              [this] { OnSettingChanged(nullptr, nullptr, this); });
#endif
    Refresh();
}

DesktopLookFollower::~DesktopLookFollower()
{
    QObject::disconnect(settings_->colorScheme);
    GSettings* const watched[] = {settings_->interface.get(), settings_->accessibility.get()};
    for (std::size_t i = 0; i < settings_->handlers.size(); ++i)
        if (settings_->handlers[i])
            g_signal_handler_disconnect(watched[i], settings_->handlers[i]);
}

void DesktopLookFollower::Refresh()
{
    GnomeAppearance appearance;
    appearance.gtkThemeVariable = qEnvironmentVariable("GTK_THEME");
    appearance.gtkTheme = StringKey(settings_->interface.get(), "gtk-theme");
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark)
        appearance.colorScheme = QStringLiteral("prefer-dark");
#else
    appearance.colorScheme = StringKey(settings_->interface.get(), "color-scheme");
#endif
    appearance.highContrast = HasKey(settings_->accessibility.get(), "high-contrast") &&
                              g_settings_get_boolean(settings_->accessibility.get(), "high-contrast");
    look_ = LookOf(appearance);

    // Back to the theme's palette first: it says whether the theme has this look already, and
    // it is the desktop's default look. Where nothing was ever set, the palette is left alone.
    if (std::exchange(ownPalette_, false))
        QApplication::setPalette(QPalette());
    for (const LookPalette& p : lookPalettes)
        if (p.look == look_ && !p.alreadyIs(QApplication::palette())) {
            QApplication::setPalette(PaletteOf(p.begin, p.end));
            ownPalette_ = true;
        }
}

namespace {
void OnSettingChanged(GSettings*, const gchar*, gpointer follower) noexcept
{
    // Nothing may unwind into GLib; a look that cannot be applied leaves the one there is.
    try {
        static_cast<DesktopLookFollower*>(follower)->Refresh();
    } catch (...) {
    }
}
}  // namespace
