// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A push button. It is never a default button: Enter presses it only when it has the focus.
#include "platform/widgets/TControl.h"

#include <QPushButton>

class TButton : public TControl {
public:
    TButton(TComponent* owner, QWidget* parent);

    QString ClassName() const override { return QStringLiteral("TButton"); }
    QString Caption() const { return button_->text(); }
    void SetCaption(const QString& caption) { button_->setText(caption); }
    QPushButton* Handle() const noexcept { return button_; }
    // As a click by the user: runs OnClick.
    void Click();

    bool SetProperty(const QString& name, const TFormValue& value) override;
    bool BindEvent(const QString& name, TNotifyEvent handler) override;

private:
    QPushButton* button_;
    TNotifyEvent onClick_;
};
