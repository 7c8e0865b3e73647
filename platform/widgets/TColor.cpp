// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TColor.h"

#include "platform/widgets/EFormError.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <array>
#include <map>
#include <variant>

namespace {
struct SystemColor {
    const char* name;
    QPalette::ColorRole role;
};
constexpr std::array systemColors{
    SystemColor{"clBtnFace", QPalette::Button},     SystemColor{"clBtnText", QPalette::ButtonText},
    SystemColor{"clWindow", QPalette::Base},        SystemColor{"clWindowText", QPalette::Text},
    SystemColor{"clHighlight", QPalette::Highlight}, SystemColor{"clHighlightText", QPalette::HighlightedText},
    SystemColor{"clInfoBk", QPalette::ToolTipBase}, SystemColor{"clInfoText", QPalette::ToolTipText},
};

struct FixedColor {
    const char* name;
    QRgb rgb;
};
constexpr std::array fixedColors{
    FixedColor{"clBlack", 0x000000}, FixedColor{"clWhite", 0xFFFFFF}, FixedColor{"clGray", 0x808080},
    FixedColor{"clSilver", 0xC0C0C0}, FixedColor{"clRed", 0xFF0000}, FixedColor{"clGreen", 0x008000},
    FixedColor{"clBlue", 0x0000FF}, FixedColor{"clNavy", 0x000080}, FixedColor{"clMaroon", 0x800000},
};

// The roles a widget has colours of its own for. The widget's palette sets exactly these, so
// that every other role goes on coming from its parent and the application; the system colours
// among them are taken again from each new palette of the application's.
class OwnColours final : public QObject {
public:
    static OwnColours& Of(QWidget& widget)
    {
        // Not findChild: without Qt's meta-object of its own, this class is any QObject to it.
        for (QObject* child : widget.children())
            if (auto* own = dynamic_cast<OwnColours*>(child))
                return *own;
        return *new OwnColours(widget);
    }

    void Set(QPalette::ColorRole role, QPalette::ColorRole systemRole) { colours_[role] = systemRole; }
    void Set(QPalette::ColorRole role, const QColor& fixed) { colours_[role] = fixed; }

    void Apply()
    {
        const QPalette application = QApplication::palette();
        QPalette own;
        for (const auto& [role, colour] : colours_)
            for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                own.setColor(group, role, std::holds_alternative<QColor>(colour) ? std::get<QColor>(colour)
                                          : application.color(group, std::get<QPalette::ColorRole>(colour)));
        // Qt sends no change for a palette equal to the one there is, so this ends.
        widget_.setPalette(own);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A window hears of the application's new palette, the widgets inside it of their own.
        if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
            Apply();
        return false;
    }

private:
    explicit OwnColours(QWidget& widget) : QObject(&widget), widget_(widget) { widget.installEventFilter(this); }

    QWidget& widget_;
    std::map<QPalette::ColorRole, std::variant<QPalette::ColorRole, QColor>> colours_;
};
}  // namespace

TColor TColor::System(QPalette::ColorRole role)
{
    TColor c;
    c.system_ = true;
    c.role_ = role;
    return c;
}

TColor TColor::FromIdent(const QString& ident)
{
    TColor c;
    for (const auto& s : systemColors)
        if (ident == QLatin1String(s.name))
            return System(s.role);
    for (const auto& f : fixedColors)
        if (ident == QLatin1String(f.name)) {
            c.rgb_ = QColor::fromRgb(f.rgb);
            return c;
        }
    throw EFormError("unknown colour " + ident.toStdString());
}

void TColor::ApplyTo(QWidget& widget, std::initializer_list<QPalette::ColorRole> roles) const
{
    OwnColours& own = OwnColours::Of(widget);
    for (const QPalette::ColorRole role : roles)
        if (system_)
            own.Set(role, role_);
        else
            own.Set(role, rgb_);
    own.Apply();
}
