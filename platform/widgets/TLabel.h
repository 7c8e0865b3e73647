// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A caption that takes no focus; with AutoSize (the default) it is as large as its text.
// The control its FocusControl names is announced by screen readers under its text.
#include "platform/widgets/TControl.h"

#include <QLabel>

class TLabel : public TControl {
public:
    TLabel(TComponent* owner, QWidget* parent);

    QString ClassName() const override { return QStringLiteral("TLabel"); }
    QString Caption() const { return label_->text(); }
    void SetCaption(const QString& caption);
    QLabel* Handle() const noexcept { return label_; }
    void SetFocusControl(TControl* control);

    bool SetProperty(const QString& name, const TFormValue& value) override;
    void Loaded() override;

private:
    void AdjustSize();

    QLabel* label_;
    QString focusControl_;
    bool autoSize_ = true;
    bool loaded_ = false;
};
