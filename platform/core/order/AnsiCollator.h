// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The list control's alphabetical order, defined once here: the Unicode Collation Algorithm
// (CLDR root, default strength, canonically equivalent text equal) on each line decoded from the
// code page; lines it cannot tell apart go by their NFD code points (the standard's identical
// level), then by their bytes. Every line length is read whole, however long.
#include "platform/core/order/AnsiCodePage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TKeyTable;
struct UCollator;
struct USet;

class TAnsiCollator {
public:
    explicit TAnsiCollator(std::string_view codePage = {});
    ~TAnsiCollator();
    TAnsiCollator(const TAnsiCollator&) = delete;
    TAnsiCollator& operator=(const TAnsiCollator&) = delete;

    // The order: negative, zero or positive as `a` sorts before, with or after `b`. Zero only
    // for equal bytes.
    int Compare(std::string_view a, std::string_view b);
    // The collation alone: zero for lines that differ only in what weighs nothing, and for
    // canonically equivalent ones.
    int Collate(std::string_view a, std::string_view b);
    // The order of lines Collate finds equal: their NFD code points, then their bytes.
    int Tiebreak(std::string_view a, std::string_view b);

    // Bytes [skip, skip + count) of the line's sort key, as many as there are: fewer once the
    // key ends. Its bytes order lines as Collate does. Much cheaper than the whole key, which
    // the order never needs; the bytes are those of ICU's whole key (ucol_getSortKey), and a
    // key never holds a zero byte. skip + count < 2^31.
    std::size_t KeyPart(std::string_view line, std::size_t skip, std::uint8_t* out, std::size_t count);
    // The same bytes for the lines of common alphabets, made from a table at a few nanoseconds a
    // character; for other lines TKeyTable::NotCovered, and nothing made.
    std::size_t TableKeyPart(std::string_view line, std::size_t skip, std::uint8_t* out, std::size_t count);
    // Makes that table now, if it is not made yet; the window calls it on a thread of its own at
    // start, so that the first sort need not wait. Never throws: the first sort tries again.
    static void PrepareTable() noexcept;

private:
    static const TKeyTable* Table(const UCollator* collator);
    std::size_t SafePrefix(std::string_view a, std::string_view b, const USet* unsafe);
    const USet* Unsafe();
    int CompareNfd(std::string_view a, std::string_view b);
    int CollateInPlace(std::string_view a, std::string_view b);

    TAnsiDecoder decoder_;
    UCollator* collator_ = nullptr;
    USet* unsafe_ = nullptr;
    std::u16string scratch_, scratch2_;
    std::string part_;
};
