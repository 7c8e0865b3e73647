// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/TStatusPanels.h"

#include "platform/widgets/TStatusBar.h"

// Appended last, so it is rightmost; the list keeps owning it, and the bar lays the panels out
// before it is returned.
TStatusPanel* TStatusPanels::Add()
{
    panels_.push_back(std::make_unique<TStatusPanel>(bar_));
    bar_.PanelsChanged();
    return panels_.back().get();
}

void TStatusPanels::Clear()
{
    // Destroying each panel deletes its label.
    panels_.clear();
    bar_.PanelsChanged();
}
