// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Colours as a stored layout names them: a system colour follows the desktop's palette, the
// others are fixed.
#include <QColor>
#include <QPalette>
#include <QString>

#include <initializer_list>

class QWidget;

class TColor {
public:
    // EFormError for a name this class does not know.
    static TColor FromIdent(const QString& ident);
    // The desktop's colour of a role of the palette.
    static TColor System(QPalette::ColorRole role);

    // Gives `roles` of the widget's palette this colour. A system colour is taken from each
    // colour group of the application's palette, and again whenever that palette changes: the
    // desktop's look may change while the program runs.
    void ApplyTo(QWidget& widget, std::initializer_list<QPalette::ColorRole> roles) const;

private:
    bool system_ = false;
    QPalette::ColorRole role_ = QPalette::Window;
    QColor rgb_;
};
