// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The line rules, written once: what a line is in a text, and what ends a line in a saved file.
// The lists, the line tables, the file functions, the bench and the tests all keep to these.
#include <cstddef>
#include <cstring>
#include <string_view>

// What a saved file puts after every line.
inline constexpr std::string_view SavedLineEnd = "\r\n";

// The part of a text that holds lines: a NUL ends the text, and nothing after it is a line.
inline std::string_view LinesPart(std::string_view text) noexcept
{
    if (const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size()))
        return text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    return text;
}

// Calls f(line) for each line of the text, in order. CR LF, a lone LF and a lone CR each end a
// line; a final break adds no empty line; a NUL ends the text (LinesPart).
template <class F>
void ForEachLine(std::string_view text, F&& f)
{
    text = LinesPart(text);
    if (text.empty())
        return;
    const char* p = text.data();
    const char* const end = p + text.size();
    // The next CR and the next LF at or after p, each found by memchr and kept until passed.
    const auto find = [&](char c) {
        const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
        return hit ? static_cast<const char*>(hit) : end;
    };
    const char* cr = find('\r');
    const char* lf = find('\n');
    while (p != end) {
        const char* stop = cr < lf ? cr : lf;
        f(std::string_view(p, static_cast<std::size_t>(stop - p)));
        p = stop;
        if (p != end && *p == '\r')
            ++p;
        if (p != end && *p == '\n')
            ++p;
        if (cr < p)
            cr = find('\r');
        if (lf < p)
            lf = find('\n');
    }
}
