// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ReferenceLines.h"
#include "platform/core/order/AnsiCollator.h"
#include "platform/core/TListBoxStrings.h"

#include "ComparisonOrder.h"
#include "ListHelpers.h"
#include "ReferenceOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

struct OrderCase {
    const char* name;
    Lines sorted;                 // as the list must show them
    const char* codePage = "UTF-8";
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class AlphabeticalOrderTest : public testing::TestWithParam<OrderCase> {};

// Whatever order the lines come in, the sorted list shows them in one order.
TEST_P(AlphabeticalOrderTest, SortedListShowsTheLinesInOrder)
{
    const OrderCase& c = GetParam();
    Lines shuffled = c.sorted;
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        TListBoxStrings list(true, TListBoxStrings::MaxCapacity, c.codePage);
        ReplaceLines(list, JoinLines(std::vector<std::string_view>(shuffled.begin(), shuffled.end())));
        ASSERT_EQ(Items(list), c.sorted) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlphabeticalOrderTest,
    testing::Values(
        OrderCase{"LowerBeforeUpperWithinALetter", {"apple", "Apple", "banana", "Banana"}},
        OrderCase{"YoAfterYeButBeforeTheNextLetter", {"еж", "ёж", "Ёж", "ель", "жук"}},
        OrderCase{"DigitsAreNotNumbers", {"10", "9"}},
        OrderCase{"SpaceIsNotIgnored", {"a b", "ab"}},
        OrderCase{"LatinBeforeCyrillic", {"zebra", "яблоко"}},
        OrderCase{"EmptySpacePunctuationDigitsLetters", {"", " ", "!", "$", "1", "a", "а"}},
        OrderCase{"Duplicates", {"a", "a", "b", "b", "b"}},
        // Control characters weigh nothing; lines that only they tell apart go by their bytes.
        OrderCase{"EqualKeysByBytes", {"a\x01" "b", "a\x02" "b", "ab"}},
        // Invalid UTF-8 compares as U+FFFD, which sorts after the letters.
        OrderCase{"InvalidUtf8", {"b", "я", "\xD1", "\xFE", "\xFF"}},
        OrderCase{"Windows1251", {"b", "\xE0", "\xE1\xE0", "\xB8", "\xE6"}, "windows-1251"},
        OrderCase{"Koi8R", {"b", "\xC1", "\xC2\xC1", "\xA3", "\xD6"}, "KOI8-R"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines placed one at a time keep the ones placed before; a read in the middle of a refill
// already sees the list in order.
TEST(SortedList, PlacesEachLineAmongTheLinesBefore)
{
    TListBoxStrings list(true);
    Fill(list, {"c", "a"});
    EXPECT_EQ(Items(list), (Lines{"a", "c"}));
    list.Insert(0, "b");
    EXPECT_EQ(Items(list), (Lines{"a", "b", "c"}));

    list.BeginUpdate();
    Fill(list, {"B", "0"});
    EXPECT_EQ(Items(list), (Lines{"0", "a", "b", "B", "c"}));
    list.Add("A");
    list.EndUpdate();
    EXPECT_EQ(Items(list), (Lines{"0", "a", "A", "b", "B", "c"}));
}

TEST(SortedList, SortingAPlainListOrdersWhatItHolds)
{
    TListBoxStrings list(false);
    Fill(list, {"b", "B", "a"});
    list.SetSorted(true);
    EXPECT_EQ(Items(list), (Lines{"a", "b", "B"}));
    list.Add("A");
    EXPECT_EQ(Items(list), (Lines{"a", "A", "b", "B"}));
}

} // namespace

namespace {

// Lines that tie for long stretches: shared words, case, ё, control characters that weigh
// nothing, invalid bytes, repeats, and lines longer than any one comparison step.
std::string RandomLine(std::mt19937& random)
{
    static const char* const pieces[] = {"apple", "Apple", "еж", "ёж", "Ёж", " ", "-", "1", "9", "\x01",
                                         "\xFF", "\xD1", "zebra", "яблоко", "a", "b", ""};
    std::string line;
    const auto words = random() % 8;
    for (unsigned i = 0; i < words; ++i)
        line += pieces[random() % std::size(pieces)];
    if (random() % 16 == 0)
        line += std::string(random() % 200, 'x');
    return line;
}

} // namespace

// The fast refill must give exactly the order of the comparison that defines it, also with
// lines placed one by one among what a refill brought.
TEST(SortedList, RefillOrderMatchesTheComparison)
{
    std::mt19937 random(1216);
    for (int round = 0; round < 20; ++round) {
        Lines lines(random() % 400);
        for (auto& line : lines)
            line = lines.empty() || random() % 5 ? RandomLine(random) : lines[random() % lines.size()];
        ExpectTheOrderOfTheComparison(lines, {}, "round " + std::to_string(round));
    }
}

namespace {

// Many lines tie for long: one family shares a prefix longer than the bulk sort's stretches and
// is big enough to be split over the cores, others differ only in case, ё or marks that weigh
// only at the second or third level; repeats and invalid bytes throughout.
Lines LargeCorpus(std::mt19937& random, bool utf8)
{
    static const char* const utf8Pieces[] = {"apple", "Apple", "APPLE", "еж", "ёж", "Ёж", "е\xCC\x88", "й",
                                             "и\xCC\x86", "\xCC\x81", "\xCC\x96", "e", "\xC3\xA9", "\xEA\xB0\x80",
                                             "\xE1\x84\x80\xE1\x85\xA1", " ", "-", "'", "1", "10", "9", "\x01", "\t",
                                             "\xFF", "\xD1", "\xE2\x82", "zebra", "яблоко", "ß", "ss", ""};
    static const char* const cp1251Pieces[] = {"apple", "Apple", "\xE5\xE6", "\xB8\xE6", "\xA8\xE6", " ",
                                               "-", "1", "9", "\x01", "\x98", "\xFF\xFF", "zebra", ""};
    const auto piece = [&]() -> std::string {
        if (utf8)
            return utf8Pieces[random() % std::size(utf8Pieces)];
        return cp1251Pieces[random() % std::size(cp1251Pieces)];
    };
    const std::string family = "2026-12-16 03:30:40 kverlin: " + std::string(40, '=') + " ";
    Lines lines(120000);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto kind = random() % 10;
        if (kind < 4)
            lines[i] = family;
        else if (kind == 4 && i > 0)
            lines[i] = lines[i - 1 - random() % std::min<std::size_t>(i, 50)];
        for (auto words = random() % 6; words > 0; --words)
            lines[i] += piece();
    }
    return lines;
}

class BulkOrderTest : public testing::TestWithParam<const char*> {};

// The bulk sort of a refill against the standard's order: whole identical-strength keys, then
// bytes, then the order the lines came in.
TEST_P(BulkOrderTest, RefillMatchesAWholeKeySort)
{
    const std::string codePage = GetParam();
    std::mt19937 random(20261216);
    const Lines lines = LargeCorpus(random, codePage == "UTF-8");

    TReferenceOrder reference(codePage);
    std::vector<std::string> keys(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        keys[i] = reference.Key(lines[i]);
    std::vector<std::size_t> order(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a] != keys[b])
            return keys[a] < keys[b];
        return lines[a] < lines[b];
    });
    Lines standard;
    for (const std::size_t i : order)
        standard.push_back(lines[i]);

    // The refill gives the comparison's order, and that is the standard's.
    const Lines byTheComparison = ExpectTheOrderOfTheComparison(lines, codePage, codePage);
    EXPECT_TRUE(SameLines(byTheComparison, standard)) << "the comparison against the whole keys";
}

INSTANTIATE_TEST_SUITE_P(CodePages, BulkOrderTest, testing::Values("UTF-8", "windows-1251"),
                         [](const auto& info) { return std::string(info.param) == "UTF-8" ? "Utf8" : "Windows1251"; });

} // namespace
