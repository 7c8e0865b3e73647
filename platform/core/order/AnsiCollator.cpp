// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/order/AnsiCollator.h"

#include "platform/core/order/KeyTable.h"

#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// ICU counts string lengths in 32 bits.
constexpr std::size_t IcuMax = INT32_MAX;
// Lines of a table code page up to this length are decoded into a buffer, which ICU reads
// fastest; longer ones are read in place, so a huge line costs no copy.
constexpr std::size_t DecodedMax = std::size_t{1} << 20;

int Sign(int c) noexcept
{
    return (c > 0) - (c < 0);
}

bool IsTrail(std::string_view s, std::size_t i) noexcept
{
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

// UTF-16 units of a line of any length, read in place: UTF-8 as ICU reads it (each ill-formed
// piece one U+FFFD), or a table code page a byte at a time. ICU's own iterators stop at 2^31.
class TLineUnits {
public:
    TLineUnits(std::string_view line, const TAnsiDecoder::ByteTable* table)
        : s_(reinterpret_cast<const unsigned char*>(line.data())), n_(line.size()), table_(table)
    {
        iter_ = {};
        iter_.context = this;
        iter_.length = static_cast<int32_t>(std::min(n_, IcuMax));
        iter_.limit = iter_.length;
        iter_.getIndex = [](UCharIterator* it, UCharIteratorOrigin origin) { return Of(it).GetIndex(origin); };
        iter_.move = [](UCharIterator* it, int32_t delta, UCharIteratorOrigin origin) { return Of(it).Move(delta, origin); };
        iter_.hasNext = [](UCharIterator* it) -> UBool { return Of(it).pos_ < Of(it).n_ || Of(it).half_; };
        iter_.hasPrevious = [](UCharIterator* it) -> UBool { return Of(it).pos_ > 0 || Of(it).half_; };
        iter_.current = [](UCharIterator* it) { return Of(it).Current(); };
        iter_.next = [](UCharIterator* it) { return Of(it).Next(); };
        iter_.previous = [](UCharIterator* it) { return Of(it).Previous(); };
        iter_.getState = [](const UCharIterator*) -> uint32_t { return UITER_NO_STATE; };
        iter_.setState = [](UCharIterator*, uint32_t, UErrorCode* status) {
            if (U_SUCCESS(*status))
                *status = U_UNSUPPORTED_ERROR;
        };
    }
    TLineUnits(const TLineUnits&) = delete;
    TLineUnits& operator=(const TLineUnits&) = delete;

    UCharIterator* Iterator() noexcept { return &iter_; }

private:
    static TLineUnits& Of(UCharIterator* it) noexcept { return *static_cast<TLineUnits*>(const_cast<void*>(it->context)); }

    // The code point at `at` and where the next one starts.
    UChar32 At(std::size_t at, std::size_t& next) const noexcept
    {
        if (table_) {
            next = at + 1;
            return (*table_)[s_[at]];
        }
        auto i = static_cast<std::int64_t>(at);
        const auto length = static_cast<std::int64_t>(n_);
        UChar32 c;
        U8_NEXT_OR_FFFD(s_, i, length, c);
        next = static_cast<std::size_t>(i);
        return c;
    }

    // The code point that ends at `at`, and where it starts.
    UChar32 Before(std::size_t at, std::size_t& start) const noexcept
    {
        if (table_) {
            start = at - 1;
            return (*table_)[s_[at - 1]];
        }
        // A code point spans at most four bytes: a window of them keeps ICU's 32-bit index small.
        const std::size_t base = at >= 4 ? at - 4 : 0;
        auto i = static_cast<int32_t>(at - base);
        UChar32 c;
        U8_PREV_OR_FFFD(s_ + base, 0, i, c);
        start = base + static_cast<std::size_t>(i);
        return c;
    }

    UChar32 Next() noexcept
    {
        std::size_t next = 0;
        if (half_) {
            const UChar32 c = At(pos_, next);
            half_ = false;
            pos_ = next;
            ++index_;
            return U16_TRAIL(c);
        }
        if (pos_ >= n_)
            return U_SENTINEL;
        const UChar32 c = At(pos_, next);
        ++index_;
        if (c <= 0xFFFF) {
            pos_ = next;
            return c;
        }
        half_ = true;
        return U16_LEAD(c);
    }

    UChar32 Previous() noexcept
    {
        std::size_t start = 0;
        if (half_) {
            half_ = false;
            --index_;
            return U16_LEAD(At(pos_, start));
        }
        if (pos_ == 0)
            return U_SENTINEL;
        const UChar32 c = Before(pos_, start);
        pos_ = start;
        --index_;
        if (c <= 0xFFFF)
            return c;
        half_ = true;
        return U16_TRAIL(c);
    }

    UChar32 Current() const noexcept
    {
        std::size_t next = 0;
        if (half_)
            return U16_TRAIL(At(pos_, next));
        if (pos_ >= n_)
            return U_SENTINEL;
        const UChar32 c = At(pos_, next);
        return c <= 0xFFFF ? c : U16_LEAD(c);
    }

    std::size_t Length() noexcept
    {
        if (length_ == SIZE_MAX) {
            length_ = 0;
            for (std::size_t at = 0, next = 0; at < n_; at = next)
                length_ += At(at, next) <= 0xFFFF ? 1 : 2;
        }
        return length_;
    }

    int32_t Clamp(std::size_t index) const noexcept { return static_cast<int32_t>(std::min(index, IcuMax)); }

    int32_t GetIndex(UCharIteratorOrigin origin) noexcept
    {
        switch (origin) {
        case UITER_CURRENT:
            return Clamp(index_);
        case UITER_LIMIT:
        case UITER_LENGTH:
            return Clamp(Length());
        default:
            return 0;
        }
    }

    int32_t Move(int32_t delta, UCharIteratorOrigin origin) noexcept
    {
        std::int64_t target = delta;
        if (origin == UITER_CURRENT)
            target += static_cast<std::int64_t>(index_);
        else if (origin == UITER_LIMIT || origin == UITER_LENGTH)
            target += static_cast<std::int64_t>(Length());
        else {
            pos_ = 0;
            half_ = false;
            index_ = 0;
        }
        while (static_cast<std::int64_t>(index_) < target && Next() != U_SENTINEL) {
        }
        while (static_cast<std::int64_t>(index_) > target && Previous() != U_SENTINEL) {
        }
        return Clamp(index_);
    }

    const unsigned char* s_;
    std::size_t n_;
    const TAnsiDecoder::ByteTable* table_;
    std::size_t pos_ = 0;      // the byte where the current code point starts
    bool half_ = false;        // between the two units of a code point past U+FFFF
    std::size_t index_ = 0;    // in UTF-16 units
    std::size_t length_ = SIZE_MAX;
    UCharIterator iter_;
};

// A line's NFD code points, a piece at a time: each piece runs from a character that starts
// afresh in NFD to the next one, so that its normal form depends on nothing around it. Reads
// UTF-8 as ICU does (each ill-formed piece one U+FFFD), a byte table, or decoded units.
class TNfdPoints {
public:
    TNfdPoints(const UNormalizer2* nfd, std::string_view line, const TAnsiDecoder::ByteTable* table)
        : nfd_(nfd), s_(reinterpret_cast<const unsigned char*>(line.data())), n_(line.size()), table_(table)
    {
    }
    TNfdPoints(const UNormalizer2* nfd, std::u16string_view units) : nfd_(nfd), units_(units), n_(units.size()) {}

    // The next code point, or U_SENTINEL at the end.
    UChar32 Next()
    {
        if (at_ == normal_.size() && !Fill())
            return U_SENTINEL;
        UChar32 c;
        U16_NEXT(normal_.data(), at_, normal_.size(), c);
        return c;
    }

private:
    UChar32 Read()
    {
        UChar32 c;
        if (table_) {
            c = (*table_)[s_[pos_++]];
        } else if (s_) {
            auto i = static_cast<std::int64_t>(pos_);
            U8_NEXT_OR_FFFD(s_, i, static_cast<std::int64_t>(n_), c);
            pos_ = static_cast<std::size_t>(i);
        } else {
            U16_NEXT(units_.data(), pos_, n_, c);
        }
        return c;
    }

    bool Fill()
    {
        if (held_ == U_SENTINEL && pos_ == n_)
            return false;
        piece_.clear();
        UChar32 c = held_ != U_SENTINEL ? held_ : Read();
        held_ = U_SENTINEL;
        for (;;) {
            if (c <= 0xFFFF) {
                piece_.push_back(static_cast<char16_t>(c));
            } else {
                piece_.push_back(static_cast<char16_t>(U16_LEAD(c)));
                piece_.push_back(static_cast<char16_t>(U16_TRAIL(c)));
            }
            if (pos_ == n_)
                break;
            c = Read();
            if (unorm2_hasBoundaryBefore(nfd_, c)) {
                held_ = c;
                break;
            }
        }
        if (piece_.size() > IcuMax / 4)
            throw std::length_error("too many combining marks in a row to compare");
        normal_.resize(piece_.size() * 3 + 8);
        for (;;) {
            UErrorCode status = U_ZERO_ERROR;
            const int32_t got = unorm2_normalize(nfd_, reinterpret_cast<const UChar*>(piece_.data()), static_cast<int32_t>(piece_.size()),
                                                 reinterpret_cast<UChar*>(normal_.data()), static_cast<int32_t>(normal_.size()), &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                normal_.resize(static_cast<std::size_t>(got));
                continue;
            }
            if (U_FAILURE(status))
                throw std::runtime_error("ICU could not normalize a line");
            normal_.resize(static_cast<std::size_t>(got));
            break;
        }
        at_ = 0;
        return !normal_.empty();
    }

    const UNormalizer2* nfd_;
    const unsigned char* s_ = nullptr;
    std::u16string_view units_;
    std::size_t n_;
    const TAnsiDecoder::ByteTable* table_ = nullptr;
    std::size_t pos_ = 0;
    UChar32 held_ = U_SENTINEL;  // the start of the next piece, read already
    std::u16string piece_, normal_;
    std::size_t at_ = 0;
};

} // namespace

TAnsiCollator::TAnsiCollator(std::string_view codePage) : decoder_(codePage)
{
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open("", &status);  // CLDR root, default (tertiary) strength
    // Canonically equivalent lines are the same text: without this, ICU promises it for FCD only.
    ucol_setAttribute(collator_, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU collator unavailable: ") + u_errorName(status));
}

TAnsiCollator::~TAnsiCollator()
{
    if (unsafe_)
        uset_close(unsafe_);
    ucol_close(collator_);
}

int TAnsiCollator::Compare(std::string_view a, std::string_view b)
{
    if (a == b)
        return 0;
    if (const int c = Collate(a, b); c != 0)
        return c;
    return Tiebreak(a, b);
}

int TAnsiCollator::Tiebreak(std::string_view a, std::string_view b)
{
    if (a == b)
        return 0;
    if (const int c = CompareNfd(a, b); c != 0)
        return c;
    return Sign(a.compare(b));
}

int TAnsiCollator::CompareNfd(std::string_view a, std::string_view b)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* const nfd = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU normalization unavailable");
    const TAnsiDecoder::ByteTable* const table = decoder_.Table();
    const auto compare = [](TNfdPoints& x, TNfdPoints& y) {
        for (;;) {
            const UChar32 cx = x.Next(), cy = y.Next();
            if (cx != cy)
                return cx < cy ? -1 : 1;
            if (cx == U_SENTINEL)
                return 0;
        }
    };
    if (decoder_.IsUtf8() || table) {
        // What both lines share up to a character that starts afresh reads the same in both.
        const std::size_t skip = SafePrefix(a, b, Unsafe());
        const auto ascii = [](std::string_view s) {
            return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        };
        // ASCII is its own NFD, in the order of its bytes.
        if (decoder_.IsUtf8() && ascii(a.substr(skip)) && ascii(b.substr(skip)))
            return Sign(a.substr(skip).compare(b.substr(skip)));
        TNfdPoints x(nfd, a.substr(skip), table), y(nfd, b.substr(skip), table);
        return compare(x, y);
    }
    if (a.size() > TAnsiDecoder::MaxBytes || b.size() > TAnsiDecoder::MaxBytes)
        throw std::length_error("line too long to collate in a multi-byte code page");
    decoder_.Decode(a, scratch_);
    decoder_.Decode(b, scratch2_);
    TNfdPoints x(nfd, scratch_), y(nfd, scratch2_);
    return compare(x, y);
}

int TAnsiCollator::Collate(std::string_view a, std::string_view b)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = UCOL_EQUAL;
    const TAnsiDecoder::ByteTable* const table = decoder_.Table();
    if (decoder_.IsUtf8() && a.size() <= IcuMax && b.size() <= IcuMax) {
        // Lines of the alphabets the key table covers are compared from its weights, at a
        // fraction of ICU's cost.
        if (const TKeyTable* keys = Table(collator_))
            if (const int c = keys->Collate(a, b); c != TKeyTable::NotCompared)
                return c;
        // ICU skips the equal start itself.
        result = ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                  static_cast<int32_t>(b.size()), &status);
    } else if (decoder_.IsUtf8() || (table && (a.size() > DecodedMax || b.size() > DecodedMax))) {
        const std::size_t skip = a.size() > IcuMax || b.size() > IcuMax ? SafePrefix(a, b, Unsafe()) : 0;
        return CollateInPlace(a.substr(skip), b.substr(skip));
    } else {
        if (!table && (a.size() > TAnsiDecoder::MaxBytes || b.size() > TAnsiDecoder::MaxBytes))
            throw std::length_error("line too long to collate in a multi-byte code page");
        decoder_.Decode(a, scratch_);
        decoder_.Decode(b, scratch2_);
        result = ucol_strcoll(collator_, scratch_.data(), static_cast<int32_t>(scratch_.size()), scratch2_.data(),
                              static_cast<int32_t>(scratch2_.size()));
    }
    if (U_FAILURE(status))
        throw std::runtime_error("ICU could not compare two lines");
    return result;
}

// The characters a mark or contraction may join to what comes before them. ICU counts every
// character of a nonzero combining class in, so the rest start afresh in NFD as well.
const USet* TAnsiCollator::Unsafe()
{
    if (!unsafe_) {
        UErrorCode status = U_ZERO_ERROR;
        unsafe_ = uset_openEmpty();
        ucol_getUnsafeSet(collator_, unsafe_, &status);
        if (U_FAILURE(status))
            throw std::runtime_error("ICU could not tell which characters join");
    }
    return unsafe_;
}

// How much of the lines' equal start can be left out of the comparison: up to a character that
// starts afresh in both, one outside `unsafe`.
std::size_t TAnsiCollator::SafePrefix(std::string_view a, std::string_view b, const USet* unsafe)
{
    std::size_t p = static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())), b.begin()).first - a.begin());
    const TAnsiDecoder::ByteTable* const table = decoder_.Table();
    const auto startsAfresh = [&](std::string_view s) {
        if (p >= s.size())
            return true;
        UChar32 c;
        if (table) {
            c = (*table)[static_cast<unsigned char>(s[p])];
        } else {
            auto i = static_cast<std::int64_t>(p);
            U8_NEXT_OR_FFFD(reinterpret_cast<const unsigned char*>(s.data()), i, static_cast<std::int64_t>(s.size()), c);
        }
        return !uset_contains(unsafe, c);
    };
    const auto stepBack = [&] {
        --p;
        while (!table && p > 0 && IsTrail(a, p))
            --p;
    };
    // A UTF-8 sequence cut in two would read differently.
    while (!table && p > 0 && (IsTrail(a, p) || IsTrail(b, p)))
        stepBack();
    while (p > 0 && !(startsAfresh(a) && startsAfresh(b)))
        stepBack();
    return p;
}

int TAnsiCollator::CollateInPlace(std::string_view a, std::string_view b)
{
    if (decoder_.IsUtf8() && a.size() <= IcuMax && b.size() <= IcuMax)
        return Collate(a, b);
    TLineUnits ua(a, decoder_.Table()), ub(b, decoder_.Table());
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = ucol_strcollIter(collator_, ua.Iterator(), ub.Iterator(), &status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU could not compare two lines");
    return result;
}

std::size_t TAnsiCollator::KeyPart(std::string_view line, std::size_t skip, std::uint8_t* out, std::size_t count)
{
    if (const std::size_t got = TableKeyPart(line, skip, out, count); got != TKeyTable::NotCovered)
        return got;
    const std::size_t want = skip + count;
    if (want > IcuMax)
        throw std::length_error("sort key part too far");
    UCharIterator iterator;
    std::unique_ptr<TLineUnits> inPlace;
    const TAnsiDecoder::ByteTable* const table = decoder_.Table();
    if (decoder_.IsUtf8() && line.size() <= IcuMax) {
        // Walked in place; ICU reads ill-formed bytes as U+FFFD, as the decoder does.
        uiter_setUTF8(&iterator, line.data(), static_cast<int32_t>(line.size()));
    } else if (decoder_.IsUtf8() || (table && line.size() > DecodedMax)) {
        inPlace = std::make_unique<TLineUnits>(line, table);
        iterator = *inPlace->Iterator();
    } else {
        if (line.size() > TAnsiDecoder::MaxBytes)
            throw std::length_error("line too long to collate in a multi-byte code page");
        decoder_.Decode(line, scratch_);
        uiter_setString(&iterator, scratch_.data(), static_cast<int32_t>(scratch_.size()));
    }
    if (part_.size() < want)
        part_.resize(want);
    uint32_t state[2] = {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t got = ucol_nextSortKeyPart(collator_, inPlace ? inPlace->Iterator() : &iterator, state,
                                             reinterpret_cast<uint8_t*>(part_.data()), static_cast<int32_t>(want), &status);
    if (U_FAILURE(status) || got < 0)
        throw std::runtime_error("ICU could not make a sort key");
    const std::size_t have = static_cast<std::size_t>(got) > skip ? static_cast<std::size_t>(got) - skip : 0;
    std::memcpy(out, part_.data() + skip, have);
    return have;
}

std::size_t TAnsiCollator::TableKeyPart(std::string_view line, std::size_t skip, std::uint8_t* out, std::size_t count)
{
    if (!decoder_.IsUtf8())
        return TKeyTable::NotCovered;
    const TKeyTable* const table = Table(collator_);
    return table ? table->KeyPart(line, skip, out, count) : TKeyTable::NotCovered;
}

const TKeyTable* TAnsiCollator::Table(const UCollator* collator)
{
    // Every collator here is the same root one, so one table serves them all.
    static const std::unique_ptr<const TKeyTable> table = TKeyTable::Make(collator);
    return table.get();
}

void TAnsiCollator::PrepareTable() noexcept
{
    try {
        TAnsiCollator collator;
        std::uint8_t byte = 0;
        collator.TableKeyPart("a", 0, &byte, 1);
    } catch (...) {
        // The first sort tries again, and reports what fails then.
    }
}
