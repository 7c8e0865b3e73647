// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/order/KeyTable.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// ICU's key is its primary weights, a 01, its secondary weights, a 01 and its tertiary ones.
// Primaries that share a compressible lead byte write it once, and a run of them ends in 03 or
// FF as the next primary is lower or higher. Runs of the common secondary or tertiary weight
// become one byte, counted up from below the weight that ends them or down from above it.
// The names below are ICU's own for these bytes, from its collation source: Collation:: in
// i18n/collation.h, CollationKeys:: in i18n/collationkeys.h.

namespace {

// Collation::COMMON_WEIGHT16 and COMMON_BYTE: the secondary and tertiary weight most
// characters have.
constexpr std::uint32_t CommonWeight16 = 0x0500;
constexpr std::uint8_t CommonByte = 0x05;
// Collation::LEVEL_SEPARATOR_BYTE: between the levels of a key.
constexpr std::uint8_t LevelSeparatorByte = 0x01;
// Collation::MERGE_SEPARATOR_BYTE: the lead of U+FFFE's primary, below which no run of a
// compressible lead writes an end.
constexpr std::uint8_t MergeSeparatorByte = 0x02;
// Collation::PRIMARY_COMPRESSION_LOW_BYTE and _HIGH_BYTE: end a run of a compressible lead
// byte, as the next primary is lower or higher.
constexpr std::uint8_t PrimaryCompressionLowByte = 0x03;
constexpr std::uint8_t PrimaryCompressionHighByte = 0xFF;
// ICU's collation elements, as ucol_next gives them in two halves: a half whose low byte has
// both top bits set (UCOL_CONTINUATION_MARKER, i18n/usrchimp.h) goes on the half before it,
// and each half's tertiary is its low six bits (a byte of Collation::ONLY_TERTIARY_MASK).
constexpr std::uint32_t ContinuationMarker = 0xC0;
constexpr std::uint32_t OnlyTertiaryBits = 0x3F;
// With no case level, tertiary weights above the common one are raised by this, so that their
// lead bytes 06..3F become C6..FF and leave room for long runs of the common weight
// (CollationKeys::writeSortKeyUpToQuaternary in ICU's i18n/collationkeys.cpp, which writes it
// as a literal).
constexpr std::uint32_t TertiaryAboveCommonRise = 0xC000;

// Writes the bytes of a primary after its lead byte, up to its first zero byte, as ICU does, and
// says how many.
std::uint8_t PutTail(std::uint32_t p, std::uint8_t* out) noexcept
{
    std::uint8_t n = 0;
    for (int shift = 16; shift >= 0 && ((p >> shift) & 0xFFu); shift -= 8)
        out[n++] = static_cast<std::uint8_t>(p >> shift);
    return n;
}

// How a level writes its runs of common weights: bytes from `low` up to `high`; a run longer
// than `most` first writes `middle` for every `most`.
struct CommonRuns {
    std::uint8_t low, middle, high;
    std::uint32_t most;
};
// CollationKeys::SEC_COMMON_LOW, _MIDDLE, _HIGH and _MAX_COUNT.
constexpr CommonRuns SecondaryRuns{CommonByte, CommonByte + 0x20, CommonByte + 0x40, 0x21};
// CollationKeys::TER_ONLY_COMMON_LOW, _MIDDLE, _HIGH and _MAX_COUNT: the tertiary level with no
// case level, whose weights above the common one are raised out of the way.
constexpr CommonRuns TertiaryRuns{CommonByte, CommonByte + 0x60, CommonByte + 0xC0, 0x61};

// Settings under which the table's weights and layout hold: those of the CLDR root order.
bool HasPlainSettings(const UCollator* collator)
{
    const std::pair<UColAttribute, UColAttributeValue> wanted[] = {
        {UCOL_STRENGTH, UCOL_TERTIARY},      {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE},
        {UCOL_CASE_LEVEL, UCOL_OFF},         {UCOL_CASE_FIRST, UCOL_OFF},
        {UCOL_FRENCH_COLLATION, UCOL_OFF},   {UCOL_NORMALIZATION_MODE, UCOL_ON},
        {UCOL_NUMERIC_COLLATION, UCOL_OFF},
    };
    for (const auto& [attribute, value] : wanted) {
        UErrorCode status = U_ZERO_ERROR;
        if (ucol_getAttribute(collator, attribute, &status) != value || U_FAILURE(status))
            return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t codes[8];
    return ucol_getReorderCodes(collator, codes, 8, &status) == 0 && U_SUCCESS(status);
}

std::u16string Utf16(std::u32string_view text)
{
    std::u16string units;
    for (const char32_t c : text) {
        if (c <= 0xFFFF) {
            units.push_back(static_cast<char16_t>(c));
        } else {
            units.push_back(static_cast<char16_t>(U16_LEAD(c)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return units;
}

std::string Utf8(std::u32string_view text)
{
    std::string bytes;
    for (const char32_t c : text) {
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else {
            bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return bytes;
}

// ICU's whole key, without its closing zero.
std::string IcuKey(const UCollator* collator, std::u32string_view text)
{
    const std::u16string units = Utf16(text);
    std::string key(units.size() * 8 + 16, '\0');
    const int32_t need = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(units.data()),
                                         static_cast<int32_t>(units.size()), reinterpret_cast<uint8_t*>(key.data()),
                                         static_cast<int32_t>(key.size()));
    if (need <= 0 || static_cast<std::size_t>(need) > key.size())
        return {};
    key.resize(static_cast<std::size_t>(need) - 1);
    return key;
}

// The code points that may change what a character before them weighs: marks that combine with
// it (every character whose decomposition starts with a nonzero combining class, so that each
// line the table keys is FCD and normalization changes nothing in it), and the later characters
// of contractions and prefix rules that can begin with a character the table may cover. Those
// that begin elsewhere never meet a line the table keys; the characters they join go to `later`,
// for comparisons that start inside a line.
std::vector<bool> Joiners(const UCollator* collator, char32_t limit, std::bitset<TKeyTable::Limit>& later)
{
    std::vector<bool> joins(limit, false);
    for (char32_t c = 0; c < limit; ++c)
        joins[c] = u_getCombiningClass(static_cast<UChar32>(c)) != 0 ||
                   u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0;
    UErrorCode status = U_ZERO_ERROR;
    USet* contractions = uset_openEmpty();
    ucol_getContractionsAndExpansions(collator, contractions, nullptr, true, &status);
    if (U_FAILURE(status))
        joins.assign(limit, true);
    UChar buffer[64];
    for (int32_t i = 0, items = U_SUCCESS(status) ? uset_getItemCount(contractions) : 0; i < items; ++i) {
        UChar32 start = 0, end = 0;
        UErrorCode itemStatus = U_ZERO_ERROR;
        const int32_t length = uset_getItem(contractions, i, &start, &end, buffer, 64, &itemStatus);
        if (U_FAILURE(itemStatus)) {
            joins.assign(limit, true);
            break;
        }
        if (length == 0) {
            // Single characters listed as contractions: none of them is trusted.
            for (UChar32 c = start; c <= end && c < static_cast<UChar32>(limit); ++c)
                joins[static_cast<std::size_t>(c)] = true;
            continue;
        }
        int32_t at = 0;
        UChar32 c;
        U16_NEXT(buffer, at, length, c);
        const bool covers = c < static_cast<UChar32>(limit);
        while (at < length) {
            U16_NEXT(buffer, at, length, c);
            if (c < static_cast<UChar32>(limit) && covers)
                joins[static_cast<std::size_t>(c)] = true;
            else if (c < static_cast<UChar32>(limit))
                later[static_cast<std::size_t>(c)] = true;
        }
    }
    uset_close(contractions);
    return joins;
}

} // namespace

std::unique_ptr<const TKeyTable> TKeyTable::Make(const UCollator* collator)
{
    std::unique_ptr<TKeyTable> table(new TKeyTable);
    if (!table->Fill(collator) || !table->AgreesWithIcu(collator))
        return nullptr;
    return table;
}

bool TKeyTable::Fill(const UCollator* collator)
{
    if (!HasPlainSettings(collator))
        return false;
    const std::vector<bool> joins = Joiners(collator, Limit, joinsLater_);
    for (char32_t c = 0; c < Limit; ++c) {
        if (joins[c])
            continue;
        const char32_t one[1] = {c};
        const std::u16string units = Utf16({one, 1});
        UErrorCode status = U_ZERO_ERROR;
        UCollationElements* elements = ucol_openElements(collator, reinterpret_cast<const UChar*>(units.data()),
                                                         static_cast<int32_t>(units.size()), &status);
        if (U_FAILURE(status))
            return false;
        Weights w;
        std::uint8_t count = 0;
        bool fits = true;
        // The elements come as 32-bit halves: primary's top 16 bits, secondary's top byte and the
        // tertiary's top byte, then, marked as a continuation in its low byte, the rest.
        std::uint32_t first = 0, second = 0;
        bool pending = false;
        const auto flush = [&] {
            if (!pending)
                return;
            pending = false;
            const std::uint32_t p = (first & 0xFFFF0000u) | (second >> 16);
            const std::uint32_t s = (((first >> 8) & 0xFFu) << 8) | ((second >> 8) & 0xFFu);
            const std::uint32_t t = ((first & OnlyTertiaryBits) << 8) | (second & OnlyTertiaryBits);
            if (p == 0 && s == 0 && t == 0)
                return;  // ignorable
            if (p == 1 || p == 2 || t == 0 || (p != 0 && s == 0) || count == MaxWeights) {
                fits = false;
                return;
            }
            w.primary[count] = p;
            w.secondary[count] = static_cast<std::uint16_t>(s);
            w.tertiary[count] = static_cast<std::uint16_t>(t);
            ++count;
        };
        for (int32_t e; (e = ucol_next(elements, &status)) != UCOL_NULLORDER && U_SUCCESS(status);) {
            const auto half = static_cast<std::uint32_t>(e);
            if ((half & ContinuationMarker) == ContinuationMarker && pending && second == 0) {
                second = half;
                continue;
            }
            flush();
            first = half;
            second = 0;
            pending = true;
        }
        flush();
        ucol_closeElements(elements);
        if (U_FAILURE(status))
            return false;
        if (fits) {
            w.count = count;
            chars_[c] = w;
        }
    }
    // Whether a lead byte is written once for a run: from a key of a character twice over.
    std::array<std::uint8_t, 256> known{};  // 0 not yet, 1 compressible, 2 not
    for (char32_t c = 0; c < Limit; ++c) {
        const Weights& w = chars_[c];
        if (w.count != 1 || w.primary[0] == 0)
            continue;
        const std::uint32_t p = w.primary[0];
        const std::uint8_t lead = static_cast<std::uint8_t>(p >> 24);
        if (known[lead])
            continue;
        std::uint8_t bytes[3];
        const std::string tail(reinterpret_cast<const char*>(bytes), PutTail(p, bytes));
        const char32_t twice[2] = {c, c};
        const std::string key = IcuKey(collator, {twice, 2});
        const std::string primaries = key.substr(0, key.find(static_cast<char>(LevelSeparatorByte)));
        const std::string l(1, static_cast<char>(lead));
        if (primaries == l + tail + tail)
            known[lead] = 1;
        else if (primaries == l + tail + l + tail)
            known[lead] = 2;
    }
    for (std::size_t b = 0; b < 256; ++b)
        compressible_[b] = known[b] == 1;
    for (Weights& w : chars_) {
        if (w.count == Uncovered)
            continue;
        bool fixed = true;
        std::uint8_t length = 0;
        for (std::uint8_t i = 0; i < w.count && fixed; ++i) {
            const std::uint32_t p = w.primary[i];
            if (p == 0)
                continue;
            // A lead and at most three more bytes.
            fixed = !compressible_[p >> 24] && std::size_t{length} + 4 <= sizeof w.fixed;
            if (fixed) {
                w.fixed[length] = static_cast<std::uint8_t>(p >> 24);
                length = static_cast<std::uint8_t>(length + 1 + PutTail(p, w.fixed + length + 1));
            }
        }
        if (fixed)
            w.fixedLength = length;
        const auto commons = [&](const std::uint16_t* weights) {
            std::uint8_t found = 0;
            for (std::uint8_t i = 0; i < w.count; ++i) {
                if (weights[i] != 0 && weights[i] != CommonWeight16)
                    return Mixed;
                found = static_cast<std::uint8_t>(found + (weights[i] == CommonWeight16));
            }
            return found;
        };
        w.commonSecondaries = commons(w.secondary);
        w.commonTertiaries = commons(w.tertiary);
        if (w.count != 1 || w.primary[0] == 0 || !compressible_[w.primary[0] >> 24])
            continue;
        const std::uint32_t p = w.primary[0];
        w.lead = static_cast<std::uint8_t>(p >> 24);
        w.tailLength = PutTail(p, w.tail);
    }
    for (char32_t c = 0; c < Limit; ++c) {
        Weights& w = chars_[c];
        for (std::uint8_t i = 0; i < w.count && w.count != Uncovered; ++i)
            if (w.primary[i] && !known[w.primary[i] >> 24])
                w.count = Uncovered;
    }
    return true;
}

// Every covered character alone, in long runs and beside others, and mixed lines of them, get
// the bytes ICU gives them, whole and cut short: else the table is not used at all.
bool TKeyTable::AgreesWithIcu(const UCollator* collator) const
{
    std::u32string covered;
    for (char32_t c = 0; c < Limit; ++c)
        if (Covers(c))
            covered.push_back(c);
    if (covered.empty())
        return false;
    const auto agrees = [&](std::u32string_view text) {
        const std::string key = IcuKey(collator, text);
        if (key.empty())
            return false;
        const std::string line = Utf8(text);
        std::uint8_t bytes[MaxPart];
        const std::size_t whole = std::min(key.size() + 1, MaxPart);
        const std::size_t got = KeyPart(line, 0, bytes, whole);
        if (got != std::min(key.size(), whole) || key.compare(0, got, reinterpret_cast<const char*>(bytes), got) != 0)
            return false;
        for (const std::size_t cut : {std::size_t{1}, std::size_t{5}, SortPart}) {
            const std::size_t part = KeyPart(line, 0, bytes, cut);
            if (part != std::min(key.size(), cut) || key.compare(0, part, reinterpret_cast<const char*>(bytes), part) != 0)
                return false;
            const std::size_t rest = key.size() > cut ? key.size() - cut : 0;
            const std::size_t later = KeyPart(line, cut, bytes, SortPart);
            if (later != std::min(rest, SortPart) ||
                (later && key.compare(cut, later, reinterpret_cast<const char*>(bytes), later) != 0))
                return false;
        }
        return true;
    };
    // Each beside a different pair of others, so that the runs of lead bytes end both ways.
    const std::u32string neighbours = U"aZ 1.яЁ-_";
    for (std::size_t i = 0; i < covered.size(); ++i) {
        const char32_t c = covered[i];
        const char32_t around[3] = {neighbours[i % neighbours.size()], c, neighbours[(i / neighbours.size()) % neighbours.size()]};
        if (!agrees({&c, 1}) || !agrees({around, 3}))
            return false;
    }
    for (const char32_t c : neighbours)
        if (!agrees(std::u32string(120, c)))
            return false;
    // Mixed lines from a fixed sequence, so that every run checks the same.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto random = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string before;
    for (int i = 0; i < 1000; ++i) {
        std::u32string text(1 + random() % 48, U'a');
        for (char32_t& c : text) {
            const std::uint64_t r = random();
            // Mostly ASCII and Cyrillic, as lines are, now and then anything covered.
            c = r % 4 == 0 ? covered[(r >> 8) % covered.size()] : r % 4 == 1 ? U'а' + static_cast<char32_t>((r >> 8) % 64)
                                                                              : U' ' + static_cast<char32_t>((r >> 8) % 95);
            if (!Covers(c))
                c = U'a';
        }
        if (!agrees(text))
            return false;
        // The comparison too, against the line before, and against itself cut short.
        const std::string line = Utf8(text);
        const std::u32string cut = text.substr(0, text.size() / 2) + text.substr(text.size() * 3 / 4);
        for (const std::string& other : {before, Utf8(cut)}) {
            UErrorCode status = U_ZERO_ERROR;
            const int icu = ucol_strcollUTF8(collator, line.data(), static_cast<int32_t>(line.size()), other.data(),
                                             static_cast<int32_t>(other.size()), &status);
            if (const int mine = Collate(line, other); U_FAILURE(status) || (mine != NotCompared && mine != icu))
                return false;
        }
        before = line;
    }
    return true;
}

[[gnu::always_inline]] inline const TKeyTable::Weights* TKeyTable::Next(std::string_view line, std::size_t& at) const noexcept
{
    const auto b0 = static_cast<unsigned char>(line[at]);
    const Weights* w;
    if (b0 < 0x80) {
        w = &chars_[b0];
        ++at;
    } else if (b0 >= 0xC2 && b0 <= 0xDF && at + 1 < line.size() && (static_cast<unsigned char>(line[at + 1]) & 0xC0) == 0x80) {
        w = &chars_[((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(line[at + 1]) & 0x3Fu)];
        at += 2;
    } else {
        return nullptr;
    }
    return w->count == Uncovered ? nullptr : w;
}

std::uint32_t TKeyTable::NextWeight(Cursor& c, int level) const noexcept
{
    for (;;) {
        if (c.w && c.i < c.w->count) {
            const std::uint32_t v = level == 0 ? c.w->primary[c.i] : level == 1 ? c.w->secondary[c.i] : c.w->tertiary[c.i];
            ++c.i;
            if (v != 0)
                return v;
            continue;
        }
        if (c.at >= c.line.size())
            return 0;
        c.w = Next(c.line, c.at);
        c.i = 0;
        if (!c.w || joinsLater_[static_cast<std::size_t>(c.w - chars_.data())]) {
            c.covered = false;
            return 0;
        }
    }
}

// ICU compares the primary weights of the two lines' elements in turn, then the secondary, then
// the tertiary ones, each without its zeros, and so do its keys. A covered character weighs the
// same wherever it stands and whatever stands before it, so from the first one where the lines
// differ on, what comes before adds the same weights to both, whatever it is, unless it begins a
// contraction the character goes on. The walk goes only as far as it must.
int TKeyTable::Collate(std::string_view a, std::string_view b) const noexcept
{
    const auto isTrail = [](std::string_view s, std::size_t i) {
        return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    };
    std::size_t p = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())), b.begin()).first - a.begin());
    while (p > 0 && (isTrail(a, p) || isTrail(b, p)))
        --p;
    // Right only if nothing the walk has not read joins the last character it read.
    const auto readsAlone = [&](std::string_view line, std::size_t at) {
        return at == line.size() || Next(line, at);
    };
    // Most characters have one element each, of weights on every level: while they do, the
    // three levels go in step, in one walk.
    int second = 0, third = 0;
    for (std::size_t i = p, j = p;;) {
        if (i == a.size() && j == b.size())
            return second ? second : third;
        if (i == a.size() || j == b.size())
            break;
        std::size_t ni = i, nj = j;
        const Weights* const x = Next(a, ni);
        const Weights* const y = Next(b, nj);
        if (!x || !y || x->count != 1 || y->count != 1 || !x->primary[0] || !y->primary[0] ||
            joinsLater_[static_cast<std::size_t>(x - chars_.data())] || joinsLater_[static_cast<std::size_t>(y - chars_.data())])
            break;
        if (x->primary[0] != y->primary[0])
            return readsAlone(a, ni) && readsAlone(b, nj) ? (x->primary[0] < y->primary[0] ? -1 : 1) : NotCompared;
        if (!second && x->secondary[0] != y->secondary[0])
            second = x->secondary[0] < y->secondary[0] ? -1 : 1;
        if (!third && x->tertiary[0] != y->tertiary[0])
            third = x->tertiary[0] < y->tertiary[0] ? -1 : 1;
        i = ni;
        j = nj;
    }
    for (int level = 0; level < 3; ++level) {
        Cursor x{a.substr(p)}, y{b.substr(p)};
        for (;;) {
            const std::uint32_t vx = NextWeight(x, level), vy = NextWeight(y, level);
            if (!x.covered || !y.covered)
                return NotCompared;
            if (vx != vy)
                return readsAlone(x.line, x.at) && readsAlone(y.line, y.at) ? (vx < vy ? -1 : 1) : NotCompared;
            if (vx == 0)
                break;
        }
    }
    return 0;
}

std::size_t TKeyTable::KeyPart(std::string_view line, std::size_t skip, std::uint8_t* out, std::size_t count) const noexcept
{
    if (count == 0)
        return 0;
    const std::size_t want = skip + count;
    if (want > MaxPart)
        return NotCovered;
    // Room past `want` for what one character writes before the check.
    std::uint8_t bytes[MaxPart + 32];
    static_assert(sizeof(Weights::fixed) <= 32 && sizeof(Weights::tail) <= 32);
    std::size_t n = 0;
    std::size_t at = 0;
    // The key is long enough: right, unless a character after the last one read joins it.
    const auto full = [&]() -> std::size_t {
        std::size_t next = at;
        if (at != line.size() && !Next(line, next))
            return NotCovered;
        std::memcpy(out, bytes + skip, count);
        return count;
    };

    std::uint32_t run = 0;  // the primary that began the run of the current lead byte, or 0
    while (at < line.size()) {
        const Weights* w = Next(line, at);
        if (!w)
            return NotCovered;
        // Most characters write bytes of their own: those whose leads stand alone, outside a
        // run of a compressible lead, and those of one primary within the run of its lead.
        if (run == 0 && w->fixedLength) {
            std::memcpy(bytes + n, w->fixed, sizeof w->fixed);
            n += w->fixedLength;
        } else if (w->lead != 0 && w->lead == run >> 24) {
            std::memcpy(bytes + n, w->tail, sizeof w->tail);
            n += w->tailLength;
        } else {
            for (std::uint8_t i = 0; i < w->count; ++i) {
                const std::uint32_t p = w->primary[i];
                if (p == 0)
                    continue;
                const auto lead = static_cast<std::uint8_t>(p >> 24);
                if (!compressible_[lead] || lead != run >> 24) {
                    if (run != 0) {
                        if (p >= run)
                            bytes[n++] = PrimaryCompressionHighByte;
                        else if (lead > MergeSeparatorByte)
                            bytes[n++] = PrimaryCompressionLowByte;
                    }
                    bytes[n++] = lead;
                    run = compressible_[lead] ? p : 0;
                }
                n += PutTail(p, bytes + n);
            }
        }
        if (n >= want)
            return full();
    }
    // The whole line is covered and its primaries are shorter than the part asked for: the
    // other levels follow. Their runs of common weights can write many bytes at once, so each
    // byte is counted.
#define KV_PUT(b)          \
    do {                   \
        bytes[n++] = (b);  \
        if (n == want)     \
            return full(); \
    } while (false)
    const auto level = [&](bool tertiary, const CommonRuns& runs, std::uint32_t rise) -> std::size_t {
        KV_PUT(LevelSeparatorByte);
        std::uint32_t commons = 0;
        const auto endRun = [&](bool lower) -> std::size_t {
            if (commons == 0)
                return 0;
            --commons;
            for (; commons >= runs.most; commons -= runs.most)
                KV_PUT(runs.middle);
            KV_PUT(static_cast<std::uint8_t>(lower ? runs.low + commons : runs.high - commons));
            commons = 0;
            return 0;
        };
        for (std::size_t k = 0; k < line.size();) {
            const Weights* w = Next(line, k);
            if (const std::uint8_t common = tertiary ? w->commonTertiaries : w->commonSecondaries; common != Mixed) {
                commons += common;
                continue;
            }
            for (std::uint8_t i = 0; i < w->count; ++i) {
                std::uint32_t v = tertiary ? w->tertiary[i] : w->secondary[i];
                if (v == 0)
                    continue;
                if (v == CommonWeight16) {
                    ++commons;
                    continue;
                }
                if (const std::size_t done = endRun(v < CommonWeight16))
                    return done;
                if (v > CommonWeight16)
                    v += rise;
                KV_PUT(static_cast<std::uint8_t>(v >> 8));
                if (const auto low = static_cast<std::uint8_t>(v))
                    KV_PUT(low);
            }
        }
        return endRun(true);
    };
    if (const std::size_t done = level(false, SecondaryRuns, 0))
        return done;
    if (const std::size_t done = level(true, TertiaryRuns, TertiaryAboveCommonRise))
        return done;
#undef KV_PUT
    if (n <= skip)
        return 0;
    std::memcpy(out, bytes + skip, n - skip);
    return n - skip;
}
