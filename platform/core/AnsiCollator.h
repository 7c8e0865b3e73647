#pragma once
// The list control's alphabetical order: the Unicode Collation Algorithm (CLDR root, default
// strength) on each line decoded from the code page; equal keys fall back to the bytes.
#include "platform/core/AnsiCodePage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct UCollator;

class TAnsiCollator {
public:
    explicit TAnsiCollator(std::string_view codePage = {});
    ~TAnsiCollator();
    TAnsiCollator(const TAnsiCollator&) = delete;
    TAnsiCollator& operator=(const TAnsiCollator&) = delete;

    // Appends the line's sort key (without ICU's terminating zero) to `keys`.
    void AppendSortKey(std::string_view line, std::string& keys);
    // Bytes [skip, skip + count) of the line's sort key, as many as there are: fewer once the
    // key ends. Much cheaper than the whole key when only its start is needed; the bytes are
    // those of AppendSortKey, and a key never holds a zero byte.
    std::size_t KeyPart(std::string_view line, std::size_t skip, std::uint8_t* out, std::size_t count);
    // Three-way order of two lines, by sort key and then by bytes.
    int Compare(std::string_view a, std::string_view b);

private:
    TAnsiDecoder decoder_;
    UCollator* collator_ = nullptr;
    std::u16string scratch_;
    std::string key_;
    std::string part_;
};
