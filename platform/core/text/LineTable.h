// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The lines of one whole text in four bytes a line: where each line starts. A line ends where
// the next one starts, less the break between them; no line holds a CR or a LF, so the break is
// plain to see. Made once, then never changed, so every list that shows these lines shares it.
#include "platform/core/text/HugePages.h"
#include "platform/core/text/Text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TLineTable {
public:
    // `starts` holds the low 32 bits of each line's offset, then of the offset where the last
    // line's break ends (or the text, where it has none). `wraps` holds, in order, each index
    // whose offset's high part is one more than its predecessor's: once for every step.
    TLineTable(std::shared_ptr<const TText> text, std::vector<std::uint32_t> starts,
               std::vector<std::uint32_t> wraps) noexcept
        : text_(std::move(text)), starts_(std::move(starts)), wraps_(std::move(wraps))
    {
    }

    std::size_t Count() const noexcept { return starts_.empty() ? 0 : starts_.size() - 1; }
    const std::shared_ptr<const TText>& Text() const noexcept { return text_; }

    std::size_t Start(std::size_t i) const noexcept
    {
        if (wraps_.empty())
            return starts_[i];
        const auto high = static_cast<std::size_t>(std::upper_bound(wraps_.begin(), wraps_.end(), i) - wraps_.begin());
        return (std::uint64_t{high} << 32) | starts_[i];
    }

    void FetchStart(std::size_t i) const noexcept { __builtin_prefetch(starts_.data() + i); }
    // The line's first bytes and its last, where Line looks for its break; best after FetchStart.
    void FetchLine(std::size_t i) const noexcept
    {
        __builtin_prefetch(text_->data() + Start(i));
        __builtin_prefetch(text_->data() + Start(i + 1) - 1);
    }

    std::string_view Line(std::size_t i) const noexcept
    {
        const char* const text = text_->data();
        const std::size_t start = Start(i);
        std::size_t end = Start(i + 1);
        if (end > start && text[end - 1] == '\n')
            --end;
        if (end > start && text[end - 1] == '\r')
            --end;
        return {text + start, end - start};
    }

private:
    std::shared_ptr<const TText> text_;
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> wraps_;
};

// Collects a table's starts in order, with their wraps.
class TLineTableBuilder {
public:
    // What to put after each line of a text built for a table from lines one by one: the table
    // takes a LF and then a CR off a line's end, so a line that ends in a CR of its own keeps
    // it. Not the saved files' line end (SavedLineEnd), though it looks the same.
    static constexpr std::string_view LineBreak = "\r\n";

    void Reserve(std::size_t lines) { ReserveHuge(starts_, lines + 1); }
    void Add(std::size_t offset)
    {
        const std::size_t high = offset >> 32;
        for (; high_ < high; ++high_)
            wraps_.push_back(static_cast<std::uint32_t>(starts_.size()));
        starts_.push_back(static_cast<std::uint32_t>(offset));
    }
    // `end` as for the table's last start.
    std::shared_ptr<const TLineTable> Finish(std::shared_ptr<const TText> text, std::size_t end)
    {
        Add(end);
        return std::make_shared<const TLineTable>(std::move(text), std::move(starts_), std::move(wraps_));
    }

private:
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> wraps_;
    std::size_t high_ = 0;
};
