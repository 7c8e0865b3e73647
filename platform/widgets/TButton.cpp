// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TButton.h"

#include "platform/widgets/EFormError.h"
#include "platform/widgets/TPropertyTable.h"

#include <QKeyEvent>

namespace {
// Enter presses the focused button as Space does; Qt's own button takes Enter only as a
// default button, which ours never is.
class PushButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // Enter and keypad Enter both count: the keypad key carries KeypadModifier, so that bit is
    // masked off before the test, while Shift, Ctrl or Alt with Enter fall through to Qt's own
    // handling.
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            // click() emits clicked, which the constructor connects to Click, so OnClick runs just
            // as it does for a mouse click or Space.
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// A layout may store Default or Cancel as false; that is accepted and ignored, while true throws,
// since this button is never a default or cancel button.
void RefuseTrue(const TFormValue& value, const char* property)
{
    if (value.ToBool())
        throw EFormError(std::string(property) + " buttons are not supported");
}
}  // namespace

TButton::TButton(TComponent* owner, QWidget* parent) : TControl(owner, new PushButton(parent), true)
{
    button_ = static_cast<QPushButton*>(Widget());
    // Without this, a button that takes the focus inside a dialog becomes its default button, and
    // Enter would press it through Qt.
    button_->setAutoDefault(false);
    QObject::connect(button_, &QPushButton::clicked, button_, [this] { Click(); });
}

void TButton::Click()
{
    Fire(onClick_);
}

bool TButton::SetProperty(const QString& name, const TFormValue& value)
{
    static const TProperty<TButton> table[] = {
        {"Caption", TFormValue::String, [](TButton& b, const TFormValue& v) { b.SetCaption(v.ToString()); }},
        {"Default", TFormValue::Boolean, [](TButton&, const TFormValue& v) { RefuseTrue(v, "Default"); }},
        {"Cancel", TFormValue::Boolean, [](TButton&, const TFormValue& v) { RefuseTrue(v, "Cancel"); }},
    };
    // Any property this table does not know goes on to TControl, such as the position and size.
    return SetFromTable(*this, table, name, value) || TControl::SetProperty(name, value);
}

bool TButton::BindEvent(const QString& name, TNotifyEvent handler)
{
    if (name != QLatin1String("OnClick"))
        return false;
    onClick_ = std::move(handler);
    return true;
}
