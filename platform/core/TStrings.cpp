// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/TStrings.h"

#include "platform/core/text/LineRules.h"

int TStrings::AppendLines(int begin, int end, std::string& into, std::string_view ending, std::size_t limit) const
{
    // Fetching a few lines ahead hides the wait for lines that lie all over memory.
    constexpr int Ahead = 16;
    int i = begin;
    for (; i < end; ++i) {
        if (i + Ahead < end)
            ReadAhead(i + Ahead);
        const std::string_view line = Get(i);
        if (into.size() + line.size() + ending.size() > limit)
            break;
        into.append(line).append(ending);
    }
    return i;
}

void TStrings::SetText(std::string text)
{
    Clear();
    ForEachLine(text, [&](std::string_view line) { Add(line); });
}

void TStrings::BeginUpdate()
{
    if (updateCount_ == 0)
        SetUpdateState(true);
    ++updateCount_;
}

void TStrings::EndUpdate()
{
    if (updateCount_ == 0)
        return;
    if (--updateCount_ == 0)
        SetUpdateState(false);
}
