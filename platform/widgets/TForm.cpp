#include "platform/widgets/TForm.h"

#include "platform/widgets/CentreOnScreen.h"
#include "platform/widgets/EFormError.h"
#include "platform/widgets/TApplication.h"
#include "platform/widgets/TColor.h"
#include "platform/widgets/TControl.h"
#include "platform/widgets/TFormReader.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QShowEvent>

#include <algorithm>

class TForm::Window final : public QWidget {
public:
    explicit Window(TForm& form) : form_(form) {}

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (!event->spontaneous())
            form_.DoShow();
    }
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        form_.DoClose();
    }

private:
    TForm& form_;
};

TForm::TForm(TComponent* owner) : TComponent(owner), window_(new Window(*this))
{
    // Whoever shows the window decides when the program ends, not Qt's last-window rule.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    // Qt forgets its factories with each application object; it takes each one only once.
    QAccessible::installFactory(&AccessibleWindow);
}

QAccessibleInterface* TForm::AccessibleWindow(const QString&, QObject* object)
{
    if (auto* window = dynamic_cast<Window*>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

TForm::~TForm()
{
    // Components hold widgets on the window: they go first, the window after them.
    DestroyComponents();
    delete window_.data();
}

QWidget* TForm::Handle() const noexcept
{
    return window_;
}

QString TForm::Caption() const
{
    return window_->windowTitle();
}

void TForm::SetCaption(const QString& caption)
{
    window_->setWindowTitle(caption);
}

int TForm::ClientWidth() const
{
    return window_->width();
}

int TForm::ClientHeight() const
{
    return window_->height();
}

void TForm::Show()
{
    if (!placed_) {
        placed_ = true;
        if (position_ == Position::ScreenCenter) {
            CentreOnScreen(*window_);
        } else {
            window_->move(left_, top_);
        }
    }
    window_->show();
    window_->activateWindow();
}

void TForm::Close()
{
    window_->close();
}

std::vector<TControl*> TForm::TabOrderList() const
{
    std::vector<TControl*> list;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(Component(i)); c && c->TabOrder() >= 0)
            list.push_back(c);
    std::stable_sort(list.begin(), list.end(), [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    return list;
}

bool TForm::SetProperty(const QString& name, const TFormValue& value)
{
    if (name == QLatin1String("Caption")) {
        SetCaption(value.ToString());
    } else if (name == QLatin1String("ClientWidth")) {
        clientWidth_ = value.ToInt();
        ApplyBorder();
    } else if (name == QLatin1String("ClientHeight")) {
        clientHeight_ = value.ToInt();
        ApplyBorder();
    } else if (name == QLatin1String("Left")) {
        left_ = value.ToInt();
    } else if (name == QLatin1String("Top")) {
        top_ = value.ToInt();
    } else if (name == QLatin1String("BorderStyle")) {
        const QString& s = value.ToIdent();
        if (s == QLatin1String("bsSingle") || s == QLatin1String("bsDialog"))
            sizeable_ = false;
        else if (s == QLatin1String("bsSizeable"))
            sizeable_ = true;
        else
            throw EFormError("unsupported border style " + s.toStdString());
        ApplyBorder();
    } else if (name == QLatin1String("BorderIcons")) {
        for (const QString& i : value.ToSet())
            if (i != QLatin1String("biSystemMenu") && i != QLatin1String("biMinimize") && i != QLatin1String("biMaximize"))
                throw EFormError("unsupported border icon " + i.toStdString());
        borderIcons_ = value.ToSet();
        ApplyBorder();
    } else if (name == QLatin1String("Position")) {
        const QString& p = value.ToIdent();
        if (p == QLatin1String("poScreenCenter") || p == QLatin1String("poDesktopCenter"))
            position_ = Position::ScreenCenter;
        else if (p == QLatin1String("poDesigned"))
            position_ = Position::Designed;
        else
            throw EFormError("unsupported position " + p.toStdString());
    } else if (name == QLatin1String("Color")) {
        const auto color = TColor::FromIdent(value.ToIdent());
        if (!color)
            throw EFormError("unknown colour " + value.text.toStdString());
        QPalette p = window_->palette();
        p.setColor(QPalette::Window, color->Resolve(p));
        window_->setPalette(p);
        window_->setAutoFillBackground(true);
    } else if (name.startsWith(QLatin1String("Font."))) {
        // The window's font is every control's unless it sets its own.
        if (!font_.SetProperty(name.mid(5), value))
            return false;
        font_.ApplyTo(*window_);
    } else if (name == QLatin1String("PixelsPerInch") || name == QLatin1String("TextHeight")) {
        // The design resolution: the layout is taken at one pixel per stored pixel.
        value.ToInt();
    } else if (name == QLatin1String("OldCreateOrder")) {
        value.ToBool();
    } else {
        return TComponent::SetProperty(name, value);
    }
    return true;
}

bool TForm::BindEvent(const QString& name, TNotifyEvent handler)
{
    if (name != QLatin1String("OnShow"))
        return false;
    onShow_ = std::move(handler);
    return true;
}

void TForm::Loaded()
{
    ApplyBorder();
    AlignControls();
    const std::vector<TControl*> order = TabOrderList();
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->Widget(), order[i]->Widget());
    if (!order.empty())
        order.front()->Widget()->setFocus();
}

void TForm::ReadLayout(const QString& path)
{
    TPublished published(ClassName());
    Publish(published);
    TFormReader(path).Read(*this, published);
}

void TForm::ApplyBorder()
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (borderIcons_.contains(QLatin1String("biSystemMenu"))) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (borderIcons_.contains(QLatin1String("biMinimize")))
            flags |= Qt::WindowMinimizeButtonHint;
        if (sizeable_ && borderIcons_.contains(QLatin1String("biMaximize")))
            flags |= Qt::WindowMaximizeButtonHint;
    }
    window_->setWindowFlags(flags);
    if (sizeable_) {
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window_->resize(clientWidth_, clientHeight_);
    } else {
        window_->setFixedSize(clientWidth_, clientHeight_);
    }
}

void TForm::AlignControls()
{
    QRect free(0, 0, clientWidth_, clientHeight_);
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* c = dynamic_cast<TControl*>(Component(i));
        if (!c)
            continue;
        const QRect r = c->BoundsRect();
        switch (c->Align()) {
        case TAlign::alNone:
            break;
        case TAlign::alBottom:
            c->SetBounds(free.x(), free.bottom() + 1 - r.height(), free.width(), r.height());
            free.setBottom(free.bottom() - r.height());
            break;
        case TAlign::alTop:
            c->SetBounds(free.x(), free.y(), free.width(), r.height());
            free.setTop(free.top() + r.height());
            break;
        case TAlign::alLeft:
            c->SetBounds(free.x(), free.y(), r.width(), free.height());
            free.setLeft(free.left() + r.width());
            break;
        case TAlign::alRight:
            c->SetBounds(free.right() + 1 - r.width(), free.y(), r.width(), free.height());
            free.setRight(free.right() - r.width());
            break;
        case TAlign::alClient:
            c->SetBounds(free.x(), free.y(), free.width(), free.height());
            break;
        }
    }
}

void TForm::DoShow()
{
    if (onShow_)
        onShow_(this);
}

void TForm::DoClose()
{
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}
