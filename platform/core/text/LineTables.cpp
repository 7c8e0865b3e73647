// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/text/LineTables.h"

#include "platform/core/text/HugePages.h"
#include "platform/core/text/LineRules.h"
#include "platform/core/work/TWork.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The text is cut after a LF every megabyte and the pieces are split on all cores: a break ends
// a line the same way on either side of a cut. A word list of 10 MB is ten pieces, enough for
// every core; a piece is still a few hundred microseconds of work.
constexpr std::size_t PieceBytes = 1 << 20;

std::vector<std::string_view> Pieces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    const char* const base = text.data();
    const std::size_t size = text.size();
    for (std::size_t at = 0; at < size;) {
        std::size_t end = size;
        if (size - at > PieceBytes)
            if (const void* lf = std::memchr(base + at + PieceBytes, '\n', size - at - PieceBytes))
                end = static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// Too many lines or one too long: the lines before the first refused one, the last of them
// ending where the refused one starts.
TMadeLineTable FirstLines(std::shared_ptr<const TText> whole, std::string_view text, std::size_t room,
                          std::size_t count)
{
    const char* const base = whole->data();
    TMadeLineTable made;
    TLineTableBuilder starts;
    starts.Reserve(std::min(count, room));
    std::size_t end = text.size();
    std::size_t taken = 0;
    ForEachLine(text, [&](std::string_view line) {
        if (made.refused)
            return;
        if (taken >= room || line.size() > UINT32_MAX) {
            made.refused = true;
            end = static_cast<std::size_t>(line.data() - base);
            return;
        }
        starts.Add(static_cast<std::size_t>(line.data() - base));
        ++taken;
    });
    if (taken > 0)
        made.table = starts.Finish(std::move(whole), end);
    return made;
}

}  // namespace

TMadeLineTable MakeLineTable(std::shared_ptr<const TText> whole, std::size_t capacity)
{
    const char* const base = whole->data();
    const std::string_view text = LinesPart(*whole);
    const std::size_t size = text.size();
    const std::vector<std::string_view> pieces = Pieces(text);
    Work::BeginStage(Work::Stage(), 2 * std::uint64_t{size});
    // Each piece by itself; a cancel skips the pieces not yet begun and is thrown here.
    const auto eachPiece = [&](auto&& f) {
        tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t i) {
            if (Work::CancelRequested())
                return;
            f(i);
            Work::AddDone(pieces[i].size());
        });
        Work::CheckCancel();
    };
    std::vector<std::size_t> counts(pieces.size()), longest(pieces.size());
    eachPiece([&](std::size_t i) {
        ForEachLine(pieces[i], [&](std::string_view line) {
            ++counts[i];
            longest[i] = std::max(longest[i], line.size());
        });
    });
    std::vector<std::size_t> firsts(pieces.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        firsts[i] = count;
        count += counts[i];
    }
    if (count == 0)
        return {};
    const std::size_t maxLength = *std::max_element(longest.begin(), longest.end());
    if (count > capacity || maxLength > UINT32_MAX)
        return FirstLines(std::move(whole), text, capacity, count);
    // Its pages made on all cores: at 10^8 lines one thread's first touch of 400 MB took longer
    // than reading the text.
    std::vector<std::uint32_t> starts;
    ResizeHuge(starts, count + 1);
    // Where the offsets' high part changes, as (first line, high part) in each piece.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> highs(pieces.size());
    eachPiece([&](std::size_t i) {
        std::size_t at = firsts[i];
        std::size_t high = SIZE_MAX;
        ForEachLine(pieces[i], [&](std::string_view line) {
            const auto offset = static_cast<std::size_t>(line.data() - base);
            if (offset >> 32 != high)
                highs[i].emplace_back(at, high = offset >> 32);
            starts[at++] = static_cast<std::uint32_t>(offset);
        });
    });
    starts[count] = static_cast<std::uint32_t>(size);
    highs.push_back({{count, size >> 32}});
    std::vector<std::uint32_t> wraps;
    std::size_t high = 0;
    for (const auto& piece : highs)
        for (const auto& [at, h] : piece)
            for (; high < h; ++high)
                wraps.push_back(static_cast<std::uint32_t>(at));
    return {std::make_shared<const TLineTable>(std::move(whole), std::move(starts), std::move(wraps)), false};
}
