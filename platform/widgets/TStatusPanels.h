// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A status bar's panels, left to right.
#include "platform/widgets/TStatusPanel.h"

#include <memory>
#include <vector>

// Owns every panel; each Add or Clear makes the bar lay the panels out again.
class TStatusPanels {
public:
    explicit TStatusPanels(TStatusBar& bar) : bar_(bar) {}

    TStatusPanel* Add();
    void Clear();
    int Count() const noexcept { return static_cast<int>(panels_.size()); }
    // An index out of range throws std::out_of_range from at() and never yields null.
    TStatusPanel* Items(int index) const { return panels_.at(static_cast<std::size_t>(index)).get(); }
    TStatusPanel* operator[](int index) const { return Items(index); }

private:
    // Handed to each new panel as well.
    TStatusBar& bar_;
    std::vector<std::unique_ptr<TStatusPanel>> panels_;
};
