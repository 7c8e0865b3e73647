// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Reads a stored layout in the text notation
//
//   object Form1: TForm1
//     Caption = 'Title'
//     object Button1: TButton
//       Left = 8
//       OnClick = Button1Click
//     end
//   end
//
// into a tree of objects and their properties. It knows no classes: what the names mean is the
// reader's matter (TFormReader). Text it cannot read is an EFormError that gives the file and line.
#include "platform/widgets/TFormValue.h"

#include <QString>

#include <vector>

struct TFormObject {
    QString name;
    QString className;
    int line = 0;
    std::vector<TFormProperty> properties;
    std::vector<TFormObject> children;
};

// `fileName` only names the text in errors.
TFormObject ParseForm(const QString& fileName, const QString& text);
// Reads the whole file (a path or a Qt resource); EFormError if it cannot.
TFormObject ParseFormFile(const QString& path);

// The message every layout error carries: "FILE(LINE): WHAT".
[[noreturn]] void FailForm(const QString& fileName, int line, const QString& what);
