// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TControl.h"

#include "platform/widgets/EFormError.h"
#include "platform/widgets/TPropertyTable.h"

// The focus policy is set at once so the widget behaves sensibly before any layout is read. Loaded
// sets it again, because a later TabStop property can change tabStop_.
TControl::TControl(TComponent* owner, QWidget* widget, bool tabStop)
    : TComponent(owner), widget_(widget), tabStop_(tabStop)
{
    widget_->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
}

// widget_ is a QPointer, so it reads null once Qt has deleted the widget, and deleting null does
// nothing.
TControl::~TControl()
{
    // The form's window may have taken the widget with it already.
    delete widget_.data();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    widget_->setGeometry(left, top, width, height);
}

// moveLeft and moveTop shift the rectangle and keep its size, while setWidth and setHeight keep
// its top-left corner. For example, bounds (10,20,100,30) with moveLeft(50) become (50,20,100,30),
// and then setWidth(80) gives (50,20,80,30).
void TControl::Reshape(void (QRect::*edit)(int), int value)
{
    QRect r = BoundsRect();
    (r.*edit)(value);
    SetBounds(r.x(), r.y(), r.width(), r.height());
}

bool TControl::SetProperty(const QString& name, const TFormValue& value)
{
    // The table is static, so it is built once and shared by every control. Each entry edits the
    // current geometry, so Left, Top, Width and Height can come in any order.
    static const TProperty<TControl> table[] = {
        {"Left", TFormValue::Integer, [](TControl& c, const TFormValue& v) { c.Reshape(&QRect::moveLeft, v.ToInt()); }},
        {"Top", TFormValue::Integer, [](TControl& c, const TFormValue& v) { c.Reshape(&QRect::moveTop, v.ToInt()); }},
        {"Width", TFormValue::Integer, [](TControl& c, const TFormValue& v) { c.Reshape(&QRect::setWidth, v.ToInt()); }},
        {"Height", TFormValue::Integer, [](TControl& c, const TFormValue& v) { c.Reshape(&QRect::setHeight, v.ToInt()); }},
        {"TabOrder", TFormValue::Integer, [](TControl& c, const TFormValue& v) { c.tabOrder_ = v.ToInt(); }},
        {"TabStop", TFormValue::Boolean, [](TControl& c, const TFormValue& v) { c.tabStop_ = v.ToBool(); }},
        {"Visible", TFormValue::Boolean, [](TControl& c, const TFormValue& v) { c.widget_->setVisible(v.ToBool()); }},
        {"Hint", TFormValue::String, [](TControl& c, const TFormValue& v) { c.hint_ = v.ToString(); }},
        {"AccessibleName", TFormValue::String, [](TControl& c, const TFormValue& v) { c.widget_->setAccessibleName(v.ToString()); }},
        {"AccessibleDescription", TFormValue::String,
         [](TControl& c, const TFormValue& v) { c.widget_->setAccessibleDescription(v.ToString()); }},
        {"ShowHint", TFormValue::Boolean, [](TControl& c, const TFormValue& v) { c.showHint_ = v.ToBool(); }},
        // Qt inherits both unless the control sets its own.
        {"ParentShowHint", TFormValue::Boolean, [](TControl&, const TFormValue&) {}},
        {"ParentFont", TFormValue::Boolean, [](TControl&, const TFormValue&) {}},
        {"Align", TFormValue::Ident, [](TControl& c, const TFormValue& v) {
             // Any identifier outside these six goes to IdentToValue with the "unknown alignment"
             // message.
             c.align_ = IdentToValue<TAlign>({{"alNone", TAlign::alNone}, {"alTop", TAlign::alTop}, {"alBottom", TAlign::alBottom},
                                              {"alLeft", TAlign::alLeft}, {"alRight", TAlign::alRight}, {"alClient", TAlign::alClient}},
                                             v.ToIdent(), "unknown alignment");
         }},
    };
    // mid(5) drops the five characters of "Font.", so "Font.Height" reaches TFont as "Height". An
    // unknown sub-property returns false here and is never tried on TComponent.
    if (name.startsWith(QLatin1String("Font.")))
        return font_.SetProperty(name.mid(5), value);
    // TComponent's properties are tried only for names this table does not hold.
    return SetFromTable(*this, table, name, value) || TComponent::SetProperty(name, value);
}

// Loaded runs after every property is set, so the font, TabStop and hint are applied once with
// their final values, whatever order the layout gave them in.
void TControl::Loaded()
{
    // This does nothing unless some Font. property was set, so the control keeps the font it
    // inherits from the form's window.
    font_.ApplyTo(*widget_);
    widget_->setFocusPolicy(tabStop_ ? Qt::StrongFocus : Qt::NoFocus);
    // Hints are shown only where the layout asks for them.
    if (showHint_)
        widget_->setToolTip(hint_);
}
