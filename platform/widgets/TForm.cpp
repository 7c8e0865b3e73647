// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TForm.h"

#include "platform/widgets/CentreOnScreen.h"
#include "platform/widgets/EFormError.h"
#include "platform/widgets/OwnTitleBar.h"
#include "platform/widgets/TApplication.h"
#include "platform/widgets/TColor.h"
#include "platform/widgets/TControl.h"
#include "platform/widgets/TFormReader.h"
#include "platform/widgets/TPropertyTable.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

// This is the Qt side of a form: it passes the window's show and close events on to the owning
// TForm.
class TForm::Window final : public QWidget {
public:
    explicit Window(TForm& form) : form_(form) {}

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // A spontaneous show event comes from the window system, for example when the window is
        // restored. OnShow fires only for shows the program itself asked for.
        if (!event->spontaneous())
            form_.DoShow();
    }
    void closeEvent(QCloseEvent* event) override
    {
        // The close is always accepted; the form cannot refuse it.
        event->accept();
        form_.DoClose();
    }

private:
    TForm& form_;
};

// window_ has no Qt parent. The form owns it and deletes it in its destructor.
TForm::TForm(TComponent* owner) : TComponent(owner), window_(new Window(*this))
{
    // Where windows draw their own frames, a window of fixed size gets a title bar above its
    // client area (OwnTitleBar.h); the controls sit on the client area either way.
    if (WindowsDrawTheirOwnFrames()) {
        // client_ fills the window through a layout with no margins. Loaded later sets a top
        // margin the height of the title bar.
        client_ = new QWidget(window_);
        auto* column = new QVBoxLayout(window_);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(client_);
    } else {
        // Here the client area is the window itself. Loaded tests client_ != window_ to tell the
        // two cases apart.
        client_ = window_.data();
    }
    // Whoever shows the window decides when the program ends, not Qt's last-window rule.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    // Qt forgets its factories with each application object; it takes each one only once.
    QAccessible::installFactory(&AccessibleWindow);
}

// The dynamic_cast picks out form windows only. Every other object gets nullptr, which leaves it
// to Qt's other factories.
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

QWidget* TForm::ClientArea() const noexcept
{
    return client_;
}

QString TForm::Caption() const
{
    return window_->windowTitle();
}

void TForm::SetCaption(const QString& caption)
{
    window_->setWindowTitle(caption);
}

void TForm::Show()
{
    // placed_ makes the form take its position only on the first Show. Later calls leave the
    // window wherever it has been moved.
    if (!placed_) {
        placed_ = true;
        if (position_ == Position::ScreenCenter) {
            CentreOnScreen(*window_);
        } else {
            window_->move(left_, top_);
        }
    }
    window_->show();
    // activateWindow brings keyboard focus to the newly shown window.
    window_->activateWindow();
}

std::vector<TControl*> TForm::TabOrderList() const
{
    // Controls whose TabOrder is -1, because TabStop is false, are left out. stable_sort keeps
    // component order among equal values: orders a=2, b=0, c=2 give [b, a, c].
    std::vector<TControl*> list;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(Component(i)); c && c->TabOrder() >= 0)
            list.push_back(c);
    std::stable_sort(list.begin(), list.end(), [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    return list;
}

bool TForm::SetProperty(const QString& name, const TFormValue& value)
{
    // ClientWidth and ClientHeight reapply the border at once, so the window size follows each
    // line as it is read. Loaded applies it once more with the final values.
    static const TProperty<TForm> table[] = {
        {"Caption", TFormValue::String, [](TForm& f, const TFormValue& v) { f.SetCaption(v.ToString()); }},
        {"ClientWidth", TFormValue::Integer, [](TForm& f, const TFormValue& v) { f.clientWidth_ = v.ToInt(), f.ApplyBorder(); }},
        {"ClientHeight", TFormValue::Integer, [](TForm& f, const TFormValue& v) { f.clientHeight_ = v.ToInt(), f.ApplyBorder(); }},
        {"Left", TFormValue::Integer, [](TForm& f, const TFormValue& v) { f.left_ = v.ToInt(); }},
        {"Top", TFormValue::Integer, [](TForm& f, const TFormValue& v) { f.top_ = v.ToInt(); }},
        {"BorderStyle", TFormValue::Ident, [](TForm& f, const TFormValue& v) {
             // bsSingle and bsDialog both give a fixed-size window.
             f.sizeable_ = IdentToValue<bool>({{"bsSingle", false}, {"bsDialog", false}, {"bsSizeable", true}}, v.ToIdent(),
                                              "unsupported border style");
             f.ApplyBorder();
         }},
        {"BorderIcons", TFormValue::Set, [](TForm& f, const TFormValue& v) {
             // Every member is checked before the set is stored, so one bad member rejects the
             // whole set and leaves borderIcons_ unchanged.
             for (const QString& i : v.ToSet())
                 IdentToValue<bool>({{"biSystemMenu", true}, {"biMinimize", true}, {"biMaximize", true}}, i, "unsupported border icon");
             f.borderIcons_ = v.ToSet();
             f.ApplyBorder();
         }},
        {"Position", TFormValue::Ident, [](TForm& f, const TFormValue& v) {
             // poDesktopCenter is placed the same way as poScreenCenter.
             f.position_ = IdentToValue<Position>({{"poScreenCenter", Position::ScreenCenter},
                                                   {"poDesktopCenter", Position::ScreenCenter},
                                                   {"poDesigned", Position::Designed}},
                                                  v.ToIdent(), "unsupported position");
         }},
        {"Color", TFormValue::Ident, [](TForm& f, const TFormValue& v) {
             TColor::FromIdent(v.ToIdent()).ApplyTo(*f.window_, {QPalette::Window});
             // Without autoFillBackground, Qt would not paint the window's Window palette colour.
             f.window_->setAutoFillBackground(true);
         }},
        // The design resolution: the layout is taken at one pixel per stored pixel.
        {"PixelsPerInch", TFormValue::Integer, [](TForm&, const TFormValue&) {}},
        {"TextHeight", TFormValue::Integer, [](TForm&, const TFormValue&) {}},
        {"OldCreateOrder", TFormValue::Boolean, [](TForm&, const TFormValue&) {}},
    };
    // An unknown Font. sub-property returns false, so the reader reports it. Unlike a control's
    // font, the window's font is applied as soon as each line is read.
    if (name.startsWith(QLatin1String("Font."))) {
        // The window's font is every control's unless it sets its own.
        if (!font_.SetProperty(name.mid(5), value))
            return false;
        font_.ApplyTo(*window_);
        return true;
    }
    return SetFromTable(*this, table, name, value) || TComponent::SetProperty(name, value);
}

bool TForm::BindEvent(const QString& name, TNotifyEvent handler)
{
    // OnShow is the only event a form has. Any other name returns false, and the reader reports it
    // as an unknown event.
    if (name != QLatin1String("OnShow"))
        return false;
    onShow_ = std::move(handler);
    return true;
}

void TForm::Loaded()
{
    // The first ApplyBorder uses the final border settings. Where the form draws its own title
    // bar, the second call adds that bar's height: ClientHeight 300 with a 30-pixel bar gives a
    // fixed 330-pixel window.
    ApplyBorder();
    if (client_ != window_ && !sizeable_) {
        titleBarHeight_ = AddOwnTitleBar(*window_);
        window_->layout()->setContentsMargins(0, titleBarHeight_, 0, 0);
        ApplyBorder();
    }
    if (client_ != window_)
        window_->layout()->activate();
    AlignControls();
    // Adjacent pairs are chained, so Tab moves through the list in order, and the first control
    // gets the initial focus.
    const std::vector<TControl*> order = TabOrderList();
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->Widget(), order[i]->Widget());
    if (!order.empty())
        order.front()->Widget()->setFocus();
}

void TForm::ReadLayout(const QString& path)
{
    // Publish fills the table of fields and handlers before reading, because the reader binds
    // against it and fails on any field left unbound.
    TPublished published(ClassName());
    Publish(published);
    TFormReader(path).Read(*this, published);
}

void TForm::ApplyBorder()
{
    // The close, minimize and maximize buttons appear only together with the system menu, and
    // maximize only on a sizeable window.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (borderIcons_.contains(QLatin1String("biSystemMenu"))) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (borderIcons_.contains(QLatin1String("biMinimize")))
            flags |= Qt::WindowMinimizeButtonHint;
        if (sizeable_ && borderIcons_.contains(QLatin1String("biMaximize")))
            flags |= Qt::WindowMaximizeButtonHint;
    }
    window_->setWindowFlags(flags);
    // The minimum and maximum are reset because an earlier call may have fixed the size, for
    // example before a BorderStyle line made the form sizeable.
    if (sizeable_) {
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window_->resize(clientWidth_, clientHeight_);
    } else {
        // titleBarHeight_ stays 0 until Loaded adds the form's own title bar.
        window_->setFixedSize(clientWidth_, clientHeight_ + titleBarHeight_);
    }
}

void TForm::AlignControls()
{
    // Controls are aligned in component order, and each one takes a strip from what is still free.
    // With a 400x300 client area, an alTop control of height 30 gets (0,0,400,30). An alBottom
    // control of height 20 then gets y = 299+1-20 = 280. An alClient control then gets
    // (0,30,400,250).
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
            // QRect::bottom() is y+height-1, which is why 1 is added back.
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
            // alClient does not shrink the free area, so controls after it still share the same
            // space.
            c->SetBounds(free.x(), free.y(), free.width(), free.height());
            break;
        }
    }
}

void TForm::DoShow()
{
    Fire(onShow_);
}

void TForm::DoClose()
{
    // Only closing the main form ends the program. Other forms just close, because WA_QuitOnClose
    // is off.
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}
