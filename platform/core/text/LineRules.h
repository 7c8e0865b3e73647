#pragma once
// Where the lines of a text are. The list store and the line rules share this one definition.
#include <cstddef>
#include <cstring>
#include <string_view>

// Calls f(line) for each line of the text, in order. CR LF, a lone LF and a lone CR each end a
// line; a final break adds no empty line; a NUL ends the text.
template <class F>
void ForEachLine(std::string_view text, F&& f)
{
    if (text.empty())
        return;
    const char* p = text.data();
    const char* end = p + text.size();
    if (const void* nul = std::memchr(p, '\0', text.size()))
        end = static_cast<const char*>(nul);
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
