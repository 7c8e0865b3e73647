// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TSaveDialog.h"

TSaveDialog::TSaveDialog(TComponent* owner, QWidget* parent)
    : TOpenDialog(owner, parent, QFileDialog::AcceptSave)
{
}
