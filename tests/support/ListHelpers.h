// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "platform/core/TStrings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <initializer_list>
#include <string>
#include <vector>

// Copies the list in order into plain strings, which EXPECT_EQ can compare and print.
inline std::vector<std::string> Items(const TStrings& list)
{
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i)
        items.emplace_back(list.Get(i));
    return items;
}

// Appends after whatever the list already holds.
inline void Fill(TStrings& list, std::initializer_list<const char*> lines)
{
    for (const char* line : lines)
        list.Add(line);
}

using Lines = std::vector<std::string>;

// For lists too long to print whole: says where two lists first differ.
inline testing::AssertionResult SameLines(const Lines& got, const Lines& want)
{
    // The four-iterator mismatch stops at the end of the shorter list, so a list that is a prefix
    // of the other is caught too, and its missing side shows as "(none)".
    const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    if (g == got.end() && w == want.end())
        return testing::AssertionSuccess();
    // The index of the first difference, which is also the length of the common prefix.
    const auto at = g - got.begin();
    return testing::AssertionFailure() << got.size() << " lines where " << want.size() << " were wanted; line " << at
                                       << " is \"" << (g == got.end() ? "(none)" : *g) << "\" where \""
                                       << (w == want.end() ? "(none)" : *w) << "\" was wanted";
}
