// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A component with a Qt widget of its own, created with the control and placed on its parent
// by the stored bounds.
#include "platform/widgets/TComponent.h"
#include "platform/widgets/TFont.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TControl : public TComponent {
public:
    ~TControl() override;

    QWidget* Widget() const noexcept { return widget_; }

    QRect BoundsRect() const { return widget_->geometry(); }
    void SetBounds(int left, int top, int width, int height);
    TAlign Align() const noexcept { return align_; }
    // -1: the control takes no focus from the Tab key.
    int TabOrder() const noexcept { return tabStop_ ? tabOrder_ : -1; }
    const QString& Hint() const noexcept { return hint_; }

    bool SetProperty(const QString& name, const TFormValue& value) override;
    void Loaded() override;

protected:
    // `widget`, made with the form's window as its Qt parent, is the control's for its lifetime.
    TControl(TComponent* owner, QWidget* widget, bool tabStop);

private:
    // Changes one of the bounds' edges or sizes, keeping the rest.
    void Reshape(void (QRect::*edit)(int), int value);

    QPointer<QWidget> widget_;
    TFont font_;
    TAlign align_ = TAlign::alNone;
    int tabOrder_ = -1;
    bool tabStop_;
    bool showHint_ = false;
    QString hint_;
};
