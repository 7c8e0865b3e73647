// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Qt's file dialog opens with columns of fixed widths made for English: in Russian the size,
// the type and the date are cut ("39…ты", "Тек…ент") and the places list cuts "Компьютер". So
// each column that is narrower than what it shows is widened to it, the name column keeping
// room of its own and the dialog growing (within the screen) to hold them, each time a folder is
// listed. A column the user has widened stays as wide.
class QFileDialog;

void FitFileDialogColumns(QFileDialog& dialog);
