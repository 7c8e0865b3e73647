#include "platform/core/AnsiCollator.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

TAnsiCollator::TAnsiCollator(std::string_view codePage) : decoder_(codePage)
{
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open("", &status);  // CLDR root, default (tertiary) strength
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU collator unavailable: ") + u_errorName(status));
}

TAnsiCollator::~TAnsiCollator()
{
    ucol_close(collator_);
}

void TAnsiCollator::AppendSortKey(std::string_view line, std::string& keys)
{
    decoder_.Decode(line, scratch_);
    const auto units = static_cast<int32_t>(scratch_.size());
    // Most keys fit in a few bytes per character; ICU says how much it needs when they don't.
    if (key_.size() < scratch_.size() * 4 + 16)
        key_.resize(scratch_.size() * 4 + 16);
    for (;;) {
        const int32_t need = ucol_getSortKey(collator_, scratch_.data(), units,
                                             reinterpret_cast<uint8_t*>(key_.data()),
                                             static_cast<int32_t>(key_.size()));
        if (need <= 0)
            throw std::runtime_error("ICU could not make a sort key");
        if (static_cast<std::size_t>(need) <= key_.size()) {
            keys.append(key_.data(), static_cast<std::size_t>(need) - 1);  // without the terminating zero
            return;
        }
        key_.resize(static_cast<std::size_t>(need));
    }
}

int TAnsiCollator::Compare(std::string_view a, std::string_view b)
{
    std::string keys;
    AppendSortKey(a, keys);
    const std::size_t split = keys.size();
    AppendSortKey(b, keys);
    const std::string_view ka(keys.data(), split);
    const std::string_view kb(keys.data() + split, keys.size() - split);
    if (const int c = ka.compare(kb); c != 0)
        return c < 0 ? -1 : 1;
    if (const int c = a.compare(b); c != 0)
        return c < 0 ? -1 : 1;
    return 0;
}
