// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Keys from the table are ICU's own, byte for byte: the sort orders by them.
#include "platform/core/order/AnsiCollator.h"
#include "platform/core/order/KeyTable.h"

#include "ReferenceOrder.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace {

std::string Part(TAnsiCollator& collator, const std::string& line, std::size_t count)
{
    std::string bytes(count, '\0');
    bytes.resize(collator.KeyPart(line, 0, reinterpret_cast<std::uint8_t*>(bytes.data()), count));
    return bytes;
}

// Every part of a line's key, from the table where it covers the line, is ICU's whole key (made
// another way, from UTF-16) cut to the same bytes.
void ExpectIcuBytes(TAnsiCollator& collator, const std::string& line)
{
    static TReferenceOrder whole(AnsiCodePage(), UCOL_TERTIARY);
    std::string key = whole.Key(line);
    key.pop_back();  // the terminating zero
    for (const std::size_t count : {1, 19, 20, 21, 27, 28, 29, 400})
        ASSERT_EQ(Part(collator, line, count), key.substr(0, count)) << testing::PrintToString(line) << ", " << count << " bytes";
    // Parts as the sort asks for them, and at odd places.
    for (const auto& [skip, count] : {std::pair{1, 28}, {20, 20}, {28, 28}, {40, 20}, {56, 28}, {220, 20}, {300, 28}}) {
        std::string bytes(count, '\0');
        const std::size_t got = collator.TableKeyPart(line, skip, reinterpret_cast<std::uint8_t*>(bytes.data()), count);
        if (got == TKeyTable::NotCovered)
            continue;
        bytes.resize(got);
        ASSERT_EQ(bytes, std::cmp_less(skip, key.size()) ? key.substr(skip, count) : "")
            << testing::PrintToString(line) << " from byte " << skip;
    }
}

} // namespace

// The root order is the one the table is made for; a table ICU disowned would leave every line
// to ICU, right but slow.
TEST(KeyTable, IsMadeForTheRootOrderAndCoversTheCommonAlphabets)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* root = ucol_open("", &status);
    ucol_setAttribute(root, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    const auto table = TKeyTable::Make(root);
    ASSERT_NE(table, nullptr);
    for (const char32_t c : std::u32string_view(U"azAZ09 .,:-_/()[]éßÆабвгдеёжзийклмнопрстуфхцчшщъыьэюяЁЙαωΩ"))
        EXPECT_TRUE(table->Covers(c)) << static_cast<std::uint32_t>(c);
    // Combining marks join the letter before them.
    EXPECT_FALSE(table->Covers(0x0301));
    EXPECT_FALSE(table->Covers(0x0306));
    TAnsiCollator collator;
    std::uint8_t bytes[28];
    EXPECT_NE(collator.TableKeyPart("Package: libreoffice-l10n-ru ёж", 0, bytes, 28), TKeyTable::NotCovered);
    EXPECT_EQ(collator.TableKeyPart("и\xCC\x86", 0, bytes, 28), TKeyTable::NotCovered);
    EXPECT_EQ(collator.TableKeyPart("\xFF", 0, bytes, 28), TKeyTable::NotCovered);
    ucol_setStrength(root, UCOL_PRIMARY);
    EXPECT_EQ(TKeyTable::Make(root), nullptr);
    ucol_close(root);
}

// Where the part asked for ends in each level, and the characters that change the one before
// them: a combining mark right after the last byte asked for, a contraction, invalid bytes.
TEST(KeyTable, KeyPartsAreIcusOnTrickyLines)
{
    TAnsiCollator collator;
    const std::string prefix(26, 'a');
    const char* const lines[] = {
        "", "a", "A", "Zebra", "ёж", "Ёж", "еж", "e\xCC\x81", "\xC3\xA9", "ß", "ss", "1 2", "\t", "\x01", "-",
        "путь/к/файлу.txt", "Package: libreoffice-l10n-ru", "Description-ru: пакет", "Ǆ ǅ ǆ", "ﬁ",
        "и\xCC\x86", "и\xCC\x86й", "Ии", "l·l", "\xFF", "\xD1", "a\xD1", "中", "😀", "a\xE2\x80\x8B" "b",
    };
    for (const char* line : lines) {
        ExpectIcuBytes(collator, line);
        ExpectIcuBytes(collator, prefix + line);
        ExpectIcuBytes(collator, std::string(27, 'a') + line);
        ExpectIcuBytes(collator, std::string(200, 'Q') + line);
    }
    // The 28th byte is the и whose breve follows.
    for (std::size_t n = 20; n < 32; ++n)
        ExpectIcuBytes(collator, std::string(n, 'b') + "и\xCC\x86");
    // Runs of common weights longer than one byte holds, on both levels.
    for (const std::size_t n : {32, 33, 34, 66, 96, 97, 98, 200})
        for (const char* end : {"", "A", "\xC3\xA9", "\xC2\xB7"})
            ExpectIcuBytes(collator, std::string(n, 'x') + end);
}

TEST(KeyTable, KeyPartsAreIcusOnRandomLines)
{
    TAnsiCollator collator;
    std::mt19937 random(11);
    static const char* const pieces[] = {"a", "b", "Z", "я", "Ё", "й", " ", "-", ".", "1", "9", "é", "ß", "Ω", "\t",
                                         "\xCC\x81", "\xCC\x86", "и", "е", "ǆ", "\xFF", "中", "\xC2\xA0", "_", "/"};
    for (int i = 0; i < 30000; ++i) {
        std::string line;
        for (auto n = random() % 40; n > 0; --n)
            line += pieces[random() % std::size(pieces)];
        ExpectIcuBytes(collator, line);
    }
}

// Comparisons from the table's weights are ICU's, also where the lines share a start that ends
// inside a character, in a mark, a contraction or bytes that are no UTF-8.
TEST(KeyTable, ComparisonsAreIcus)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* root = ucol_open("", &status);
    ucol_setAttribute(root, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    TAnsiCollator collator;
    std::mt19937 random(12);
    static const char* const pieces[] = {"a", "b", "A", "я", "Ё", "й", " ", "-", "1", "é", "e", "ß", "Ω", "ω", "\x01",
                                         "\xCC\x81", "\xCC\x96", "\xCC\x86", "\xCC\x88", "и", "е", "ǆ", "l", "·", "\xFF", "\xE2\x82", "中", "\xD1", "_"};
    const auto line = [&] {
        std::string s;
        for (auto n = random() % 12; n > 0; --n)
            s += pieces[random() % std::size(pieces)];
        return s;
    };
    for (int i = 0; i < 100000; ++i) {
        const std::string start = line();
        const std::string a = start + line(), b = start + line();
        const int icu = ucol_strcollUTF8(root, a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), &status);
        const int c = collator.Collate(a, b);
        ASSERT_EQ((c > 0) - (c < 0), icu) << testing::PrintToString(a) << " against " << testing::PrintToString(b);
    }
    ucol_close(root);
}
