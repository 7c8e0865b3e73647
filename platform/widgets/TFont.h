// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A control's font as the stored layout gives it (Font.Name, Font.Height, Font.Style, ...).
// Family names the system lacks are left to the substitutions TApplication installs.
#include "platform/widgets/TColor.h"
#include "platform/widgets/TFormValue.h"

#include <QFont>
#include <QWidget>

#include <optional>

class TFont {
public:
    // `name` without the "Font." prefix. False for an unknown sub-property.
    bool SetProperty(const QString& name, const TFormValue& value);
    void ApplyTo(QWidget& widget) const;

private:
    bool assigned_ = false;
    QFont font_;
    std::optional<TColor> color_;
};
