#include "platform/widgets/TColor.h"

#include "platform/widgets/EFormError.h"

#include <array>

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
}  // namespace

TColor TColor::FromIdent(const QString& ident)
{
    TColor c;
    for (const auto& s : systemColors)
        if (ident == QLatin1String(s.name)) {
            c.system_ = true;
            c.role_ = s.role;
            return c;
        }
    for (const auto& f : fixedColors)
        if (ident == QLatin1String(f.name)) {
            c.rgb_ = QColor::fromRgb(f.rgb);
            return c;
        }
    throw EFormError("unknown colour " + ident.toStdString());
}

QColor TColor::Resolve(const QPalette& palette) const
{
    return system_ ? palette.color(role_) : rgb_;
}
