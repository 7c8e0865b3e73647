// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The laws of splitting and joining, for any bytes: no line holds CR, LF or NUL, nothing past a
// NUL is read, and joining then splitting gives the same lines.
#include "ReferenceLines.h"

#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t end = std::min(text.find('\0'), text.size());
    const std::vector<std::string_view> lines = SplitLines(text);
    for (const std::string_view line : lines) {
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
            __builtin_trap();
        if (line.data() < text.data() || line.data() + line.size() > text.data() + end)
            __builtin_trap();
    }
    const std::string joined = JoinLines(lines);
    const std::vector<std::string_view> again = SplitLines(joined);
    if (again.size() != lines.size() || !std::equal(again.begin(), again.end(), lines.begin()))
        __builtin_trap();
    return 0;
}
