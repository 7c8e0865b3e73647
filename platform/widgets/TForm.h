// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A top-level window built from its stored layout. A form class names its fields and handlers
// in Publish; ReadLayout then creates the components, binds each to its field and each event
// to its handler, and fails on anything it cannot bind.
#include "platform/widgets/TComponent.h"
#include "platform/widgets/TFont.h"
#include "platform/widgets/TPublished.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QAccessibleInterface;
class TControl;

class TForm : public TComponent {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    QString ClassName() const override { return QStringLiteral("TForm"); }
    QWidget* Handle() const noexcept;
    // Where the controls sit: the window itself, or the part below the window's own title bar.
    QWidget* ClientArea() const noexcept;

    QString Caption() const;
    void SetCaption(const QString& caption);
    // Shows the window; the first time it places it as Position says.
    void Show();
    // The controls that take focus with Tab, in that order.
    std::vector<TControl*> TabOrderList() const;

    bool SetProperty(const QString& name, const TFormValue& value) override;
    bool BindEvent(const QString& name, TNotifyEvent handler) override;
    void Loaded() override;

protected:
    void ReadLayout(const QString& path);
    virtual void Publish(TPublished& published) { (void)published; }

private:
    class Window;
    enum class Position { Designed, ScreenCenter };
    // Screen readers meet the form as a window with its caption as its name.
    static QAccessibleInterface* AccessibleWindow(const QString& className, QObject* object);

    void ApplyBorder();
    void AlignControls();
    void DoShow();
    void DoClose();

    QPointer<Window> window_;
    QWidget* client_ = nullptr;
    int titleBarHeight_ = 0;
    TNotifyEvent onShow_;
    TFont font_;
    Position position_ = Position::Designed;
    bool placed_ = false;
    bool sizeable_ = true;
    QStringList borderIcons_{QStringLiteral("biSystemMenu"), QStringLiteral("biMinimize"), QStringLiteral("biMaximize")};
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int left_ = 0;
    int top_ = 0;
};
