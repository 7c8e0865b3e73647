// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ReferenceLines.h"

#include "platform/core/text/HugePages.h"
#include "lines/LineFile.h"
#include "platform/core/TFileStream.h"
#include "platform/core/work/TWork.h"

#include <cstring>

// ForEachLine applies the rules, and each view it gives borrows from `text`.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    ForEachLine(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

namespace {

// The count and a getter let both JoinLines overloads share one loop. The sizes are summed first
// so the string is allocated once at its exact length and then filled by memcpy.
template <class Lines>
std::string Join(std::size_t count, const Lines& line)
{
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i)
        size += line(i).size() + SavedLineEnd.size();
    std::string text;
    ReserveHuge(text, size);
    // After resize, writing through data() stays inside the string, and the exact size means `out`
    // ends at its end.
    text.resize(size);
    char* out = text.data();
    // A few milliseconds' worth of lines between reports to the running work, one unit a line.
    constexpr std::size_t Batch = 1 << 16;
    for (std::size_t i = 0; i < count; ++i) {
        // Every 65536 lines, at i = 65535, 131071 and so on, one batch of units is reported and a
        // cancel is checked. The check may throw EAbort out of the join, and the partly filled
        // string is then dropped.
        if (i % Batch == Batch - 1) {
            Work::AddDone(Batch);
            Work::CheckCancel();
        }
        const std::string_view s = line(i);
        std::memcpy(out, s.data(), s.size());
        out += s.size();
        std::memcpy(out, SavedLineEnd.data(), SavedLineEnd.size());
        out += SavedLineEnd.size();
    }
    return text;
}

} // namespace

std::string JoinLines(std::span<const std::string_view> lines)
{
    return Join(lines.size(), [&](std::size_t i) { return lines[i]; });
}

std::string JoinLines(const TStrings& lines)
{
    // TStrings counts and indexes with int, so the index is converted both ways.
    return Join(static_cast<std::size_t>(lines.Count()),
                [&](std::size_t i) { return lines.Get(static_cast<int>(i)); });
}

void ReplaceLines(TStrings& list, std::string text)
{
    // The update guard holds for the whole function, keeping updating suspended across SetText and
    // ending it when the function returns, by a throw as well.
    TStringsUpdate update(list);
    list.SetText(std::move(text));
}

void ReadLineFile(const std::string& fileName, TListBoxStrings& lines)
{
    // Opened for reading while writers are denied; the content is read first and only then adopted
    // by the list.
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    TListBoxContent content = ReadLineContent(file, lines);
    lines.Adopt(content);
}
