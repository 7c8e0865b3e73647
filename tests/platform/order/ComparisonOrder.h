// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The order has one definition, TAnsiCollator::Compare, then the order the lines came in; the
// sorted list must show exactly it however its lines arrive: in one refill (the bulk sort), one
// at a time, or a refill and then single lines among them.
#include "platform/core/order/AnsiCollator.h"
#include "platform/core/TListBoxStrings.h"
#include "platform/core/work/Exceptions.h"

#include "ListHelpers.h"
#include "ReferenceLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The lines as a file holds them, each followed by CR LF.
inline std::string Text(const Lines& lines)
{
    return JoinLines(std::vector<std::string_view>(lines.begin(), lines.end()));
}

// An empty code page is the system's.
inline Lines ByTheComparison(Lines lines, std::string_view codePage)
{
    TAnsiCollator collator(codePage);
    std::stable_sort(lines.begin(), lines.end(),
                     [&](const std::string& a, const std::string& b) { return collator.Compare(a, b) < 0; });
    return lines;
}

// The refill's bulk sort of `lines`, and up to a few thousand of them placed one at a time and
// placed half in a refill, half one by one among those, show the comparison's order, which it
// returns.
inline Lines ExpectTheOrderOfTheComparison(const Lines& lines, std::string_view codePage, const std::string& what)
{
    const Lines want = ByTheComparison(lines, codePage);
    TListBoxStrings bulk(true, TListBoxStrings::MaxCapacity, codePage);
    bulk.SetText(Text(lines));
    EXPECT_TRUE(SameLines(Items(bulk), want)) << what << ": bulk sort";
    // A sorted copy with room for only these lines of a longer list sorts them by their numbers.
    TListBoxStrings longer(false, TListBoxStrings::MaxCapacity, codePage);
    longer.SetText(Text(lines) + "past the copy's room\r\n");
    TListBoxStrings cut(true, static_cast<int>(lines.size()), codePage);
    TListBoxContent content = cut.PrepareCopy(longer);
    EXPECT_THROW(cut.Adopt(content), EOutOfResources) << what;
    EXPECT_TRUE(SameLines(Items(cut), want)) << what << ": a sorted copy of their numbers";
    if (lines.size() > 5000)
        return want;
    TListBoxStrings single(true, TListBoxStrings::MaxCapacity, codePage);
    for (const std::string& line : lines)
        single.Add(line);
    EXPECT_TRUE(SameLines(Items(single), want)) << what << ": one by one";
    TListBoxStrings mixed(true, TListBoxStrings::MaxCapacity, codePage);
    const auto half = lines.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2);
    ReplaceLines(mixed, Text(Lines(lines.begin(), half)));
    mixed.BeginUpdate();
    for (auto it = half; it != lines.end(); ++it)
        mixed.Add(*it);
    mixed.EndUpdate();
    EXPECT_TRUE(SameLines(Items(mixed), want)) << what << ": half in a refill, then one by one";
    return want;
}
