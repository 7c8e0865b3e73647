// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// One panel of a status bar: a sunken box with a line of text. The bar stretches its last panel
// to its right edge. The whole text shows: in the bar's font if it fits, else in the largest
// smaller size of that font down to 7 pt, else cut after a word with "…", the whole text then
// being the panel's tooltip and accessible description.
#include <QLabel>
#include <QPointer>
#include <QString>

class TStatusBar;

class TStatusPanel {
public:
    static constexpr int DefaultWidth = 50;
    static constexpr double SmallestPointSize = 7;

    explicit TStatusPanel(TStatusBar& bar);
    ~TStatusPanel();
    TStatusPanel(const TStatusPanel&) = delete;
    TStatusPanel& operator=(const TStatusPanel&) = delete;

    // The whole text, also when the panel shows it cut.
    QString Text() const;
    void SetText(const QString& text);
    int Width() const noexcept { return width_; }
    void SetWidth(int width);
    QLabel* Handle() const noexcept { return label_; }

private:
    TStatusBar& bar_;
    QPointer<QLabel> label_;
    int width_ = DefaultWidth;
};
