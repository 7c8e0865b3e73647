// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Where one line sits in a list's text: twelve bytes, so that ten million lines cost 120 MB.
#include <cstddef>
#include <cstdint>
#include <string_view>

struct TLineRef {
    std::uint32_t offsetLow;
    std::uint32_t offsetHigh;
    std::uint32_t length;

    static TLineRef At(std::size_t offset, std::uint32_t length) noexcept
    {
        return {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(std::uint64_t{offset} >> 32),
                length};
    }
    std::size_t Offset() const noexcept
    {
        return static_cast<std::size_t>((std::uint64_t{offsetHigh} << 32) | offsetLow);
    }
    std::string_view In(const char* text) const noexcept { return {text + Offset(), length}; }
};
