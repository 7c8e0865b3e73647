// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The system's 8-bit code page: the code set of the user's LC_CTYPE, UTF-8 where that is C/POSIX.
// Bytes stay as they are everywhere; these only decode them for comparison and display.
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct UConverter;

// The code page's name as ICU knows it ("UTF-8", "windows-1251", "KOI8-R", ...), read once.
const std::string& AnsiCodePage();

class TAnsiDecoder {
public:
    // An empty name means the system's code page.
    explicit TAnsiDecoder(std::string_view codePage = {});
    ~TAnsiDecoder();
    TAnsiDecoder(const TAnsiDecoder&) = delete;
    TAnsiDecoder& operator=(const TAnsiDecoder&) = delete;

    // ICU counts in 32 bits: past this many bytes only the start of a line is decoded.
    static constexpr std::size_t MaxBytes = INT32_MAX / 2;

    // Invalid or unmapped bytes become U+FFFD. `out` is reused to spare allocations.
    void Decode(std::string_view bytes, std::u16string& out) const;
    bool IsUtf8() const noexcept { return utf8_; }

    // The unit of each byte, for code pages where every byte stands for one character by
    // itself; null for UTF-8 and multi-byte code pages.
    using ByteTable = std::array<char16_t, 256>;
    const ByteTable* Table() const noexcept { return table_; }

private:
    bool utf8_ = true;
    const ByteTable* table_ = nullptr;
    UConverter* converter_ = nullptr;
};
