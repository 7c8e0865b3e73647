#pragma once
// Lines and line texts. A line holds no CR, LF or NUL; its bytes are never changed.
#include "platform/core/TStrings.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Calls f(line) for each line of the text, in order. CR LF, a lone LF and a lone CR each end a
// line; a final break adds no empty line; a NUL ends the text.
template <class F>
void ForEachLine(std::string_view text, F&& f)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && *p != '\0') {
        const char* start = p;
        while (p != end && *p != '\r' && *p != '\n' && *p != '\0')
            ++p;
        f(std::string_view(start, static_cast<std::size_t>(p - start)));
        if (p != end && *p == '\r')
            ++p;
        if (p != end && *p == '\n')
            ++p;
    }
}

// The views point into `text`.
std::vector<std::string_view> SplitLines(std::string_view text);

// Every line followed by CR LF, built in one piece of the exact length.
std::string JoinLines(std::span<const std::string_view> lines);
std::string JoinLines(const TStrings& lines);

// The list holds exactly the lines of the text. Updating stays suspended for the whole refill;
// lines placed before a refused insertion stay.
void ReplaceLines(TStrings& list, std::string_view text);
