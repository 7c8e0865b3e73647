// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The file dialog for saving. Overwrites without asking unless the layout says otherwise.
#include "platform/widgets/TOpenDialog.h"

class TSaveDialog : public TOpenDialog {
public:
    TSaveDialog(TComponent* owner, QWidget* parent);

    QString ClassName() const override { return QStringLiteral("TSaveDialog"); }
};
