/*
 * Turns lines in a code page into ICU collation keys and comparisons. Each instance owns one root
 * collator, a decoder and the buffers scratch_, key_ and part_, which every call reuses, so one
 * instance must not be used by two threads at once. AppendSortKey makes a whole key, KeyPart only
 * a stretch of one, and Compare orders two lines by their whole keys, then by their bytes.
 */
#include "platform/core/AnsiCollator.h"

#include <unicode/ucol.h>
#include <unicode/uiter.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

TAnsiCollator::TAnsiCollator(std::string_view codePage) : decoder_(codePage)
{
    UErrorCode status = U_ZERO_ERROR;
    // The collator is opened once here and closed only in the destructor, so each call reuses it.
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
    // The first try rarely fails. For 3 UTF-16 units the buffer is 28 bytes; if ICU reports 40,
    // key_ grows to 40 and the second call fits.
    for (;;) {
        const int32_t need = ucol_getSortKey(collator_, scratch_.data(), units,
                                             reinterpret_cast<uint8_t*>(key_.data()),
                                             static_cast<int32_t>(key_.size()));
        // ICU returns 0 when it cannot make a key, and that is treated as a failure.
        if (need <= 0)
            throw std::runtime_error("ICU could not make a sort key");
        if (static_cast<std::size_t>(need) <= key_.size()) {
            // The count ICU returns includes the terminating zero, so need - 1 bytes are appended.
            keys.append(key_.data(), static_cast<std::size_t>(need) - 1);  // without the terminating zero
            return;
        }
        key_.resize(static_cast<std::size_t>(need));
    }
}

std::size_t TAnsiCollator::KeyPart(std::string_view line, std::size_t skip, std::uint8_t* out, std::size_t count)
{
    UCharIterator iterator;
    // UTF-8 is walked in place; ICU reads ill-formed bytes as U+FFFD, as the decoder does.
    if (decoder_.IsUtf8() && line.size() <= TAnsiDecoder::MaxBytes) {
        uiter_setUTF8(&iterator, line.data(), static_cast<int32_t>(line.size()));
    } else {
        decoder_.Decode(line, scratch_);
        uiter_setString(&iterator, scratch_.data(), static_cast<int32_t>(scratch_.size()));
    }
    const std::size_t want = skip + count;
    if (part_.size() < want)
        part_.resize(want);
    // A zeroed state makes ICU start from the key's first byte, so the leading skip bytes are made
    // too and then dropped.
    uint32_t state[2] = {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t got = ucol_nextSortKeyPart(collator_, &iterator, state, reinterpret_cast<uint8_t*>(part_.data()),
                                             static_cast<int32_t>(want), &status);
    if (U_FAILURE(status) || got < 0)
        throw std::runtime_error("ICU could not make a sort key");
    // With skip 8 and count 4, ICU is asked for 12 bytes. If the key ends after 10, 2 bytes are
    // copied; if it ends at or before 8, none are.
    const std::size_t have = static_cast<std::size_t>(got) > skip ? static_cast<std::size_t>(got) - skip : 0;
    std::memcpy(out, part_.data() + skip, have);
    return have;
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
    // Lines whose keys are equal are ordered by their bytes, so only byte-identical lines return
    // 0.
    if (const int c = a.compare(b); c != 0)
        return c < 0 ? -1 : 1;
    return 0;
}
