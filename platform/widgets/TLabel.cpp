#include "platform/widgets/TLabel.h"

TLabel::TLabel(TComponent* owner, QWidget* parent) : TControl(owner, new QLabel(parent), false)
{
    label_ = static_cast<QLabel*>(Widget());
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const QString& caption)
{
    label_->setText(caption);
    if (QWidget* buddy = label_->buddy())
        buddy->setAccessibleName(caption);
    if (loaded_)
        AdjustSize();
}

void TLabel::SetFocusControl(TControl* control)
{
    label_->setBuddy(control->Widget());
    control->Widget()->setAccessibleName(Caption());
}

bool TLabel::SetProperty(const QString& name, const TFormValue& value)
{
    if (name == QLatin1String("Caption"))
        SetCaption(value.ToString());
    else if (name == QLatin1String("AutoSize"))
        autoSize_ = value.ToBool();
    else
        return TControl::SetProperty(name, value);
    return true;
}

void TLabel::Loaded()
{
    TControl::Loaded();
    loaded_ = true;
    AdjustSize();
}

void TLabel::AdjustSize()
{
    // The stored size is what the designer's font gave; ours measures the text anew.
    if (autoSize_)
        label_->resize(label_->sizeHint());
}
