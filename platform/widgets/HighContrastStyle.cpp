// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/HighContrastStyle.h"

#include "platform/widgets/DesktopLook.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

namespace {
class HighContrastStyle final : public QProxyStyle {
public:
    explicit HighContrastStyle(const QString& base) : QProxyStyle(base) {}

    // The theme's palette, before the application's own is laid over it.
    void polish(QPalette& palette) override
    {
        QProxyStyle::polish(palette);
        if (!IsHighContrast(palette))
            return;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (const auto role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow})
                palette.setColor(group, role, palette.color(group, QPalette::WindowText));
    }
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (!Redraws(*option))
            return;
        switch (element) {
        case PE_PanelButtonCommand: {
            // The style's own frame shows focus and the default button in the highlight colour.
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            const bool focusShown = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
            if (focusShown || (button && (button->features & (QStyleOptionButton::DefaultButton | QStyleOptionButton::Flat))))
                return;
            Outline(*painter, option->rect, option->palette.color(QPalette::ButtonText), 2.0);
            return;
        }
        case PE_Frame:
        case PE_FrameLineEdit:
            Outline(*painter, option->rect, option->palette.color(QPalette::WindowText), 0.0);
            return;
        // Fusion's is a faint tint of the highlight, which on black is about black.
        case PE_FrameFocusRect:
            Outline(*painter, option->rect, option->palette.color(QPalette::Highlight), 0.0);
            return;
        default:
            return;
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control != CC_ScrollBar || !Redraws(*option))
            return;
        const QColor ink = option->palette.color(QPalette::WindowText);
        Outline(*painter, option->rect, ink, 0.0);
        Outline(*painter, subControlRect(control, option, SC_ScrollBarSlider, widget), ink, 0.0);
    }

private:
    // Only Fusion: the other styles draw their frames from the palette's frame colours.
    bool Redraws(const QStyleOption& option) const
    {
        return baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 &&
               IsHighContrast(option.palette);
    }

    // A line one pixel wide along the inside of `rect`.
    static void Outline(QPainter& painter, const QRect& rect, const QColor& colour, qreal radius)
    {
        if (rect.isEmpty())
            return;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, radius > 0);
        painter.setPen(QPen(colour, 1.0));
        painter.setBrush(Qt::NoBrush);
        const QRectF line = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (radius > 0)
            painter.drawRoundedRect(line, radius, radius);
        else
            painter.drawRect(line);
        painter.restore();
    }
};
}  // namespace

void UseHighContrastFrames()
{
    QApplication::setStyle(new HighContrastStyle(QApplication::style()->name()));
}
