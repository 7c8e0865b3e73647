#include "platform/widgets/TButton.h"

#include "platform/widgets/EFormError.h"

TButton::TButton(TComponent* owner, QWidget* parent) : TControl(owner, new QPushButton(parent), true)
{
    button_ = static_cast<QPushButton*>(Widget());
    button_->setAutoDefault(false);
    QObject::connect(button_, &QPushButton::clicked, button_, [this] { Click(); });
}

void TButton::Click()
{
    if (onClick_)
        onClick_(this);
}

bool TButton::SetProperty(const QString& name, const TFormValue& value)
{
    if (name == QLatin1String("Caption")) {
        SetCaption(value.ToString());
    } else if (name == QLatin1String("Default") || name == QLatin1String("Cancel")) {
        if (value.ToBool())
            throw EFormError(name.toStdString() + " buttons are not supported");
    } else {
        return TControl::SetProperty(name, value);
    }
    return true;
}

bool TButton::BindEvent(const QString& name, TNotifyEvent handler)
{
    if (name != QLatin1String("OnClick"))
        return false;
    onClick_ = std::move(handler);
    return true;
}
