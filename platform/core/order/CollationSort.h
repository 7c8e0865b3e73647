// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The sorted list's bulk placement: puts lines into exactly the order that placing them one by
// one would give (TAnsiCollator::Compare, then the order they came in), in O(n log n) and on
// every core; lines in order already, reversed, or in order with new lines at the end cost about
// one comparison a line.
#include "platform/core/text/LineTable.h"

#include <cstdint>
#include <string_view>
#include <vector>

// The numbers in `table` of all its lines, in that order. Reports its progress as the sort stage
// of the running work and stops with EAbort when asked to.
std::vector<std::uint32_t> SortLines(const TLineTable& table, std::string_view codePage);
// The same for the lines `order` lists, which come in that order.
std::vector<std::uint32_t> SortLines(const TLineTable& table, const std::vector<std::uint32_t>& order,
                                     std::string_view codePage);
