// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/HighContrastStyle.h"

#include "platform/widgets/DesktopLook.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

#include <algorithm>
#include <initializer_list>
#include <utility>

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
        // A scheme that names no disabled colours (KDE's white on black) leaves them black on
        // black: they become a grey between the text and its background.
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> texts[] = {
            {QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base}, {QPalette::ButtonText, QPalette::Button}};
        for (const auto& [text, background] : texts) {
            const QColor under = palette.color(QPalette::Disabled, background);
            if (ContrastRatio(palette.color(QPalette::Disabled, text), under) < 3.0)
                palette.setColor(QPalette::Disabled, text, Toward(under, palette.color(QPalette::Active, text), {under}));
        }
    }
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (!IsFusion())
            return;
        const QPalette& palette = option->palette;
        const bool focusShown = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
        switch (element) {
        case PE_PanelButtonCommand: {
            // Fusion's focus is a faint tint of the highlight: in every look it is outlined
            // again in a colour that stands out of the window and of the button.
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            if (focusShown) {
                FocusOutline(*painter, option->rect, FocusInk(palette, {palette.color(QPalette::Window), palette.color(QPalette::Button)}), 2.0);
                return;
            }
            if (!IsHighContrast(palette) || (button && (button->features & (QStyleOptionButton::DefaultButton | QStyleOptionButton::Flat))))
                return;
            Outline(*painter, option->rect, palette.color(QPalette::ButtonText), 2.0);
            return;
        }
        case PE_FrameLineEdit:
            // High contrast's frame would hide the focus the style shows in it.
            if (option->state & State_HasFocus) {
                FocusOutline(*painter, option->rect, FocusInk(palette, {palette.color(QPalette::Window), palette.color(QPalette::Base)}), 0.0);
                return;
            }
            [[fallthrough]];
        case PE_Frame:
            Outline(*painter, option->rect, FrameInk(palette), 0.0);
            return;
        case PE_FrameFocusRect: {
            // Over a chosen line the mark is drawn against the highlight, elsewhere against the
            // list and the window.
            const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
            const bool onHighlight = (option->state & State_Selected) ||
                                     (focus && focus->backgroundColor.isValid() && focus->backgroundColor == palette.color(QPalette::Highlight));
            const QColor highlight = palette.color(QPalette::Highlight);
            const QColor far = ContrastRatio(highlight, Qt::black) > ContrastRatio(highlight, Qt::white) ? Qt::black : Qt::white;
            const QColor ink = onHighlight ? Toward(palette.color(QPalette::HighlightedText), far, {highlight})
                                           : FocusInk(palette, {palette.color(QPalette::Base), palette.color(QPalette::Window)});
            Outline(*painter, option->rect, ink, 0.0);
            return;
        }
        default:
            return;
        }
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        // Fusion's groove is a darker shade of the window, which on black is black.
        if (element == CE_ProgressBarGroove && IsFusion() && IsHighContrast(option->palette))
            Outline(*painter, option->rect, option->palette.color(QPalette::WindowText), 0.0);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control != CC_ScrollBar || !IsFusion() || !IsHighContrast(option->palette))
            return;
        const QColor ink = option->palette.color(QPalette::WindowText);
        Outline(*painter, option->rect, ink, 0.0);
        Outline(*painter, subControlRect(control, option, SC_ScrollBarSlider, widget), ink, 0.0);
    }

private:
    // Only Fusion: the other styles draw their frames from the palette's frame colours.
    bool IsFusion() const { return baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0; }

    // The first colour on the way from `from` to `to` that stands out of each of `against` at
    // WCAG's 3:1 for the edges of controls, or `to` itself.
    static QColor Toward(const QColor& from, const QColor& to, std::initializer_list<QColor> against)
    {
        for (int step = 0; step <= 20; ++step) {
            const double t = step / 20.0;
            const QColor c = QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                                              float(from.greenF() + (to.greenF() - from.greenF()) * t),
                                              float(from.blueF() + (to.blueF() - from.blueF()) * t));
            if (std::all_of(against.begin(), against.end(), [&c](const QColor& a) { return ContrastRatio(c, a) >= 3.0; }))
                return c;
        }
        return to;
    }

    // The highlight, darkened or lightened toward the text only as far as it must be.
    static QColor FocusInk(const QPalette& palette, std::initializer_list<QColor> against)
    {
        return Toward(palette.color(QPalette::Highlight), palette.color(QPalette::WindowText), against);
    }

    // A list's or a field's edge: the text's colour in high contrast, elsewhere the style's grey
    // only as much darker or lighter as the window and the list need.
    static QColor FrameInk(const QPalette& palette)
    {
        const QColor text = palette.color(QPalette::WindowText);
        if (IsHighContrast(palette))
            return text;
        return Toward(palette.color(QPalette::Mid), text, {palette.color(QPalette::Window), palette.color(QPalette::Base)});
    }

    // Two pixels wide, along the inside of `rect`.
    static void FocusOutline(QPainter& painter, const QRect& rect, const QColor& colour, qreal radius)
    {
        Outline(painter, rect, colour, radius);
        Outline(painter, rect.adjusted(1, 1, -1, -1), colour, radius > 1 ? radius - 1 : radius);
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
