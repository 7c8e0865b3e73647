#include "platform/widgets/TControl.h"

#include "platform/widgets/EFormError.h"

TControl::TControl(TComponent* owner, QWidget* widget, bool tabStop)
    : TComponent(owner), widget_(widget), tabStop_(tabStop)
{
    widget_->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
}

TControl::~TControl()
{
    // The form's window may have taken the widget with it already.
    delete widget_.data();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    widget_->setGeometry(left, top, width, height);
}

bool TControl::SetProperty(const QString& name, const TFormValue& value)
{
    const QRect r = widget_->geometry();
    if (name == QLatin1String("Left"))
        SetBounds(value.ToInt(), r.y(), r.width(), r.height());
    else if (name == QLatin1String("Top"))
        SetBounds(r.x(), value.ToInt(), r.width(), r.height());
    else if (name == QLatin1String("Width"))
        SetBounds(r.x(), r.y(), value.ToInt(), r.height());
    else if (name == QLatin1String("Height"))
        SetBounds(r.x(), r.y(), r.width(), value.ToInt());
    else if (name == QLatin1String("TabOrder"))
        tabOrder_ = value.ToInt();
    else if (name == QLatin1String("TabStop"))
        tabStop_ = value.ToBool();
    else if (name == QLatin1String("Visible"))
        widget_->setVisible(value.ToBool());
    else if (name == QLatin1String("Hint"))
        hint_ = value.ToString();
    else if (name == QLatin1String("AccessibleName"))
        widget_->setAccessibleName(value.ToString());
    else if (name == QLatin1String("AccessibleDescription"))
        widget_->setAccessibleDescription(value.ToString());
    else if (name == QLatin1String("ShowHint"))
        showHint_ = value.ToBool();
    else if (name == QLatin1String("ParentShowHint") || name == QLatin1String("ParentFont"))
        value.ToBool();  // Qt inherits both unless the control sets its own
    else if (name == QLatin1String("Align")) {
        const QString& a = value.ToIdent();
        if (a == QLatin1String("alNone"))
            align_ = TAlign::alNone;
        else if (a == QLatin1String("alTop"))
            align_ = TAlign::alTop;
        else if (a == QLatin1String("alBottom"))
            align_ = TAlign::alBottom;
        else if (a == QLatin1String("alLeft"))
            align_ = TAlign::alLeft;
        else if (a == QLatin1String("alRight"))
            align_ = TAlign::alRight;
        else if (a == QLatin1String("alClient"))
            align_ = TAlign::alClient;
        else
            throw EFormError("unknown alignment " + a.toStdString());
    } else if (name.startsWith(QLatin1String("Font.")))
        return font_.SetProperty(name.mid(5), value);
    else
        return TComponent::SetProperty(name, value);
    return true;
}

void TControl::Loaded()
{
    font_.ApplyTo(*widget_);
    widget_->setFocusPolicy(tabStop_ ? Qt::StrongFocus : Qt::NoFocus);
    // Hints are shown only where the layout asks for them.
    if (showHint_)
        widget_->setToolTip(hint_);
}
