#include "platform/widgets/TButton.h"

#include "platform/widgets/EFormError.h"

#include <QKeyEvent>

namespace {
// Enter presses the focused button as Space does; Qt's own button takes Enter only as a
// default button, which ours never is.
class PushButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};
}  // namespace

TButton::TButton(TComponent* owner, QWidget* parent) : TControl(owner, new PushButton(parent), true)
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
