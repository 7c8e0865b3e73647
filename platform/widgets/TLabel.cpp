// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TLabel.h"

#include "platform/widgets/EFormError.h"
#include "platform/widgets/TPropertyTable.h"

TLabel::TLabel(TComponent* owner, QWidget* parent) : TControl(owner, new QLabel(parent), false)
{
    label_ = static_cast<QLabel*>(Widget());
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const QString& caption)
{
    label_->setText(caption);
    if (loaded_)
        AdjustSize();
}

void TLabel::SetFocusControl(TControl* control)
{
    label_->setBuddy(control ? control->Widget() : nullptr);
}

bool TLabel::SetProperty(const QString& name, const TFormValue& value)
{
    static const TProperty<TLabel> table[] = {
        {"Caption", TFormValue::String, [](TLabel& l, const TFormValue& v) { l.SetCaption(v.ToString()); }},
        {"AutoSize", TFormValue::Boolean, [](TLabel& l, const TFormValue& v) { l.autoSize_ = v.ToBool(); }},
        {"FocusControl", TFormValue::Ident, [](TLabel& l, const TFormValue& v) { l.focusControl_ = v.ToIdent(); }},
    };
    return SetFromTable(*this, table, name, value) || TControl::SetProperty(name, value);
}

void TLabel::Loaded()
{
    TControl::Loaded();
    // The control may come later in the layout than its label, so it is looked up only now.
    if (!focusControl_.isEmpty()) {
        auto* control = dynamic_cast<TControl*>(Owner() ? Owner()->FindComponent(focusControl_) : nullptr);
        if (!control)
            throw EFormError((Name() + QStringLiteral(".FocusControl: no control named ") + focusControl_).toStdString());
        SetFocusControl(control);
    }
    loaded_ = true;
    AdjustSize();
}

void TLabel::AdjustSize()
{
    // The stored size is what the designer's font gave; ours measures the text anew.
    if (autoSize_)
        label_->resize(label_->sizeHint());
}
