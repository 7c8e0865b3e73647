// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The order has one definition, TAnsiCollator::Compare; the bulk sort of a refill and the
// placing of single lines must both give exactly its order.
#include "platform/core/order/AnsiCollator.h"
#include "platform/core/TListBoxStrings.h"
#include "platform/core/work/TWork.h"

#include "ComparisonOrder.h"
#include "ListHelpers.h"
#include "ReferenceOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Family {
    const char* name;
    std::vector<std::string> endings;  // after a long shared start
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

class SharedStartTest : public testing::TestWithParam<Family> {};

// Lines that share a start long enough to pass the stretch of key the sort takes before it
// compares lines outright, and shorter ones that differ in each part of that stretch; many
// copies of each, shuffled, in runs big enough to be spread over the cores.
TEST_P(SharedStartTest, LongSharedStartsEndingInEachKindOfDifference)
{
    std::mt19937 random(1216);
    for (const std::size_t start : {0u, 5u, 14u, 20u, 60u, 300u}) {
        const std::string shared = std::string(start / 2, 'x') + "/usr/share/" + std::string(start - start / 2, 'y');
        Lines lines;
        for (int copy = 0; copy < 3; ++copy)
            for (const std::string& ending : GetParam().endings)
                lines.push_back(shared + ending);
        std::shuffle(lines.begin(), lines.end(), random);
        ExpectTheOrderOfTheComparison(lines, "UTF-8", std::string(GetParam().name) + " after " + std::to_string(start));
        // A tie of this size is worked on by all cores at once.
        Lines many;
        for (std::size_t i = 0; i < 40000; ++i)
            many.push_back(shared + GetParam().endings[i % GetParam().endings.size()] + std::to_string(i % 97));
        std::shuffle(many.begin(), many.end(), random);
        ExpectTheOrderOfTheComparison(many, "UTF-8", std::string(GetParam().name) + " many after " + std::to_string(start));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SharedStartTest,
    testing::Values(Family{"Case", {"a", "A", "ab", "Ab", "aB"}},
                    Family{"Accent", {"e", "\xC3\xA9", "e\xCC\x81", "\xC3\xA8", "\xD0\xB5", "\xD1\x91", "\xD0\x81"}},
                    Family{"Punctuation", {"-a", "a", " a", "'a", ".", "a.", "a-b", "ab"}},
                    Family{"InvalidUtf8", {"\xFF", "\xD1", "\xE2\x82", "\xE2\x82\xAC", "\xC0\xAF", "\x80", "z"}},
                    Family{"NothingWeighs", {"\x01", "\x02", "", "\x01\x02", "\t"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Files sorted again: in order already, reversed, and in order with new lines at the end, over
// more lines than one piece of the sort holds, with repeats, ties the collation leaves to the
// tiebreak, and new lines that go before, among and after the rest.
TEST(Order, ResortsOfLinesInOrderReversedOrWithNewLinesAtTheEnd)
{
    std::mt19937 random(26);
    const Lines pieces = {"apple", "Apple", "ёж", "е\xCC\x88ж", "a\x01", "a", " ", "1", "\xFF", "zebra", "中", ""};
    Lines lines(50000);
    for (std::string& line : lines)
        for (auto n = random() % 4; n > 0; --n)
            line += pieces[random() % pieces.size()];
    const Lines sorted = ByTheComparison(lines, "UTF-8");
    ExpectTheOrderOfTheComparison(sorted, "UTF-8", "in order");
    ExpectTheOrderOfTheComparison(Lines(sorted.rbegin(), sorted.rend()), "UTF-8", "reversed");
    for (const std::size_t percent : {1, 10, 50}) {
        const auto keep = lines.begin() + static_cast<std::ptrdiff_t>(lines.size() * (100 - percent) / 100);
        Lines appended = ByTheComparison(Lines(lines.begin(), keep), "UTF-8");
        appended.insert(appended.end(), keep, lines.end());
        ExpectTheOrderOfTheComparison(appended, "UTF-8", std::to_string(percent) + " % new at the end");
    }
    Lines lastFirst = sorted;
    lastFirst.push_back(sorted.front());
    lastFirst.push_back("");
    ExpectTheOrderOfTheComparison(lastFirst, "UTF-8", "in order but the last two");
    // New lines that the lines in order hold already, and others that go right after them, with
    // no line in order between: both go in the same place, the held ones first. With more lines
    // in order than new ones, and with fewer, which are found in the other's hash table.
    for (const int wordCount : {6000, 1200}) {
        Lines words;
        for (int i = 10000; i < 10000 + wordCount; ++i)
            words.push_back("w" + std::to_string(i));
        Lines added;
        for (int i = 0; i < 3000; ++i) {
            std::string line = words[random() % (wordCount / 30) * 30];
            if (random() % 2)
                line.push_back(random() % 2 ? 'a' : '-');
            added.push_back(line);
        }
        Lines held = words;
        held.insert(held.end(), added.begin(), added.end());
        ExpectTheOrderOfTheComparison(held, "UTF-8", "new lines held and not held in one place, " + std::to_string(wordCount) + " in order");
    }
}

TEST(Order, RunsOfIdenticalLinesKeepTheirOrderAmongOthers)
{
    // Repeats far outnumber the distinct lines, and the comparison cannot tell some distinct
    // ones apart, so their bytes decide.
    std::mt19937 random(7);
    const Lines distinct = {"b", "B", "a\x01", "a", "a\x02", "", "\xFF", "a\xFF", "ё", "е"};
    Lines lines;
    for (int i = 0; i < 60000; ++i)
        lines.push_back(distinct[random() % distinct.size()]);
    ExpectTheOrderOfTheComparison(lines, "UTF-8", "repeats");
}

// Many groups of lines that share a long start, of every size from one line up, so that the
// sort meets ties on both sides of every boundary between the pieces it works in, and one tie of
// more distinct lines than a piece holds, which it sorts on all cores.
TEST(Order, TiesOfEverySizeOnBothSidesOfThePiecesOfTheSort)
{
    std::mt19937 random(1217);
    const Lines endings = {"a", "A", "\xC3\xA9", "e\xCC\x81", "-a", " a", "\xFF", "", "\xD1\x91", "z"};
    Lines lines;
    std::size_t distinct = 0;
    for (std::size_t group = 0; distinct < 40000; ++group) {
        const std::string start = std::to_string(100000 + group) + " /usr/share/doc/packages/";
        for (std::size_t i = 0; i <= group % 40; ++i, ++distinct)
            lines.push_back(start + endings[i % endings.size()] + std::to_string(i / endings.size()));
    }
    const std::string shared = "/usr/share/icons/hicolor/scalable/apps/";
    for (std::size_t i = 0; i < 40000; ++i)
        lines.push_back(shared + endings[i % endings.size()] + std::to_string(i));
    // A few repeats among them.
    for (std::size_t i = 0; i < 2000; ++i)
        lines.push_back(lines[random() % lines.size()]);
    std::shuffle(lines.begin(), lines.end(), random);
    ExpectTheOrderOfTheComparison(lines, "UTF-8", "ties of every size");
}

// File paths: one tie of more distinct lines than a piece holds, all of letters the key table
// covers, so that it goes on by later key bytes on all cores; within it ties of every size, one
// of them that big again, lines that differ only in case or accents far in, and keys that end.
TEST(Order, TiesWithinABigTieOfFilePaths)
{
    std::mt19937 random(38);
    const Lines endings = {"a", "A", "\xC3\xA9", "\xD1\x91", "-a", " a", "", "\xD0\x81", "z"};
    const std::string root = "/usr/share/icons/hicolor/";
    Lines lines;
    for (std::size_t i = 0; i < 36000; ++i)
        lines.push_back(root + "scalable/apps/org.example.application." + std::to_string(i % 4000) + endings[i / 4000]);
    for (std::size_t group = 0, i = 0; i < 12000; ++group)
        for (std::size_t k = 0; k <= group % 50 && i < 12000; ++k, ++i)
            lines.push_back(root + std::to_string(group) + "x" + std::to_string(group) + "/" + endings[k % endings.size()] +
                            std::to_string(k / endings.size()));
    for (const std::string& ending : endings)
        lines.push_back(root + ending);
    // A few repeats among them.
    for (std::size_t i = 0; i < 2000; ++i)
        lines.push_back(lines[random() % lines.size()]);
    std::shuffle(lines.begin(), lines.end(), random);
    ExpectTheOrderOfTheComparison(lines, "UTF-8", "ties within a big tie");
}

TEST(Order, LinesOfAMegabyte)
{
    const std::string mb(1 << 20, 'q');
    for (const char* codePage : {"UTF-8", "windows-1251", "KOI8-R"}) {
        const Lines lines = {mb + "b", mb + "B", mb + "a", mb, "q", mb + "\xC1", mb + "\xE1", mb + "\x98"};
        ExpectTheOrderOfTheComparison(lines, codePage, codePage);
    }
}

// The code pages' letters, both cases, ё, and every byte that is no letter.
TEST(Order, EightBitCodePages)
{
    std::mt19937 random(11);
    for (const char* codePage : {"windows-1251", "KOI8-R"}) {
        Lines lines;
        for (int i = 0; i < 20000; ++i) {
            std::string line;
            for (auto n = random() % 6; n > 0; --n)
                line += static_cast<char>(1 + random() % 255);
            line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }), line.end());
            lines.push_back(line);
        }
        ExpectTheOrderOfTheComparison(lines, codePage, codePage);
    }
}

// The comparison against the standard's order: ICU's identical-strength keys, then bytes. The
// pieces make canonically equivalent lines of every kind, and ones that only their NFD tells apart.
TEST(Order, TheComparisonIsTheStandardsOrder)
{
    std::mt19937 random(3);
    static const char* const pieces[] = {"apple", "Apple", "еж", "ёж", "Ёж", " ", "-", "1", "\x01", "\x02", "\xFF", "\xD1",
                                         "e", "e\xCC\x81", "\xC3\xA9", "ß", "ss", "中", "😀", "",
                                         "\xCC\x81", "\xCC\x96", "\xCC\xA3", "\xCC\x88", "\xC3\xA4", "a", "й", "и\xCC\x86",
                                         "\xE1\x84\x80", "\xE1\x85\xA1", "\xEA\xB0\x80", "\xE1\x86\xA8", "\xEA\xB0\x81"};
    TAnsiCollator collator;
    TReferenceOrder reference;
    for (int i = 0; i < 20000; ++i) {
        std::string a, b;
        for (auto n = random() % 5; n > 0; --n)
            a += pieces[random() % std::size(pieces)];
        for (auto n = random() % 5; n > 0; --n)
            b += pieces[random() % std::size(pieces)];
        const int c = collator.Compare(a, b);
        ASSERT_EQ((c > 0) - (c < 0), reference.Compare(a, b)) << testing::PrintToString(a) << " against " << testing::PrintToString(b);
    }
}

struct Equivalent {
    const char* name;
    std::string x, y;  // the same text by the Unicode standard
};

// Canonically equivalent lines weigh the same, whichever has the lower bytes: what follows them
// decides, to its last accent; and so they sit together, by their bytes.
TEST(Order, CanonicallyEquivalentLinesWeighTheSame)
{
    const std::string e = "e", eAcute = "\xC3\xA9";
    const Equivalent cases[] = {
        {"MarksInBothOrders", "a\xCC\x81\xCC\x96", "a\xCC\x96\xCC\x81"},                  // acute, grave below
        {"PrecomposedBeforeAMarkBelow", "\xC3\xA4\xCC\xA3", "a\xCC\xA3\xCC\x88"},         // ä + dot below
        {"PrecomposedAgainstDecomposed", "\xC3\xA9", "e\xCC\x81"},
        {"HangulSyllableAgainstJamo", "\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1"},        // 가
        {"HangulSyllableWithFinalAgainstJamo", "\xEA\xB0\x81", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"},
        {"CyrillicShortI", "\xD0\xB9", "\xD0\xB8\xCC\x86"},                             // й, и + breve
        {"CyrillicYo", "\xD1\x91", "\xD0\xB5\xCC\x88"},                                 // ё, е + diaeresis
        {"CapitalYo", "\xD0\x81", "\xD0\x95\xCC\x88"},
    };
    for (const Equivalent& c : cases) {
        for (const auto& [first, second] : {std::pair{c.x, c.y}, std::pair{c.y, c.x}}) {
            // The first line has the plain e, so it goes first whatever its marks' order.
            const Lines want = {first + e, second + eAcute};
            for (const Lines& given : {want, Lines{want[1], want[0]}}) {
                TListBoxStrings bulk(true);
                bulk.SetText(Text(given));
                EXPECT_EQ(Items(bulk), want) << c.name << ": bulk sort";
                TListBoxStrings single(true);
                for (const std::string& line : given)
                    single.Add(line);
                EXPECT_EQ(Items(single), want) << c.name << ": one by one";
            }
        }
        TAnsiCollator collator;
        EXPECT_EQ(collator.Collate(c.x, c.y), 0) << c.name;
        EXPECT_EQ(collator.Compare(c.x, c.y), c.x < c.y ? -1 : 1) << c.name;
    }
}

// Lines the collation cannot tell apart go by their NFD code points before their bytes: é + a
// control character against e + acute + a later one.
TEST(Order, TiesGoByTheNfdCodePointsBeforeTheBytes)
{
    const Lines want = {"\xC3\xA9\x01", "e\xCC\x81\x02", "\xC3\xA9\x03"};
    ExpectTheOrderOfTheComparison({want[2], want[1], want[0]}, "UTF-8", "NFD ties");
    EXPECT_EQ(ByTheComparison({want[1], want[2], want[0]}, "UTF-8"), want);
}

struct Unmapped {
    const char* codePage;
    std::vector<unsigned char> bytes;  // the bytes the code page leaves without a character
};

// A byte with no character sorts as an invalid byte does: after every letter, by its bytes.
TEST(Order, BytesACodePageLeavesUnmappedAreInvalid)
{
    for (const Unmapped& c : {Unmapped{"windows-1251", {0x98}}, Unmapped{"KOI8-R", {}}}) {
        const TAnsiDecoder decoder(c.codePage);
        std::vector<unsigned char> unmapped;
        for (int b = 1; b < 256; ++b) {
            std::u16string units;
            decoder.Decode(std::string(1, static_cast<char>(b)), units);
            ASSERT_EQ(units.size(), 1u) << c.codePage << " byte " << b;
            if (units[0] == u'\uFFFD')
                unmapped.push_back(static_cast<unsigned char>(b));
        }
        EXPECT_EQ(unmapped, c.bytes) << c.codePage;
        TAnsiCollator collator(c.codePage);
        for (const unsigned char b : c.bytes) {
            EXPECT_LT(collator.Compare("b", std::string(1, static_cast<char>(b))), 0) << c.codePage;
            EXPECT_LT(collator.Compare("\xFF", std::string(1, static_cast<char>(b))), 0) << c.codePage;  // я
        }
    }
}

Lines SomeLines(std::size_t count)
{
    std::mt19937 random(5);
    Lines lines(count);
    for (std::string& line : lines)
        line = "/usr/share/doc/" + std::to_string(random() % 100000) + (random() % 2 ? "/Copyright" : "/changelog");
    return lines;
}

TEST(OrderWork, TheSortReportsItsProgressToTheEnd)
{
    Work::Reset();
    TListBoxStrings list(true);
    list.SetText(Text(SomeLines(50000)));
    EXPECT_EQ(Work::Stage(), TWorkStage::Sort);
    EXPECT_DOUBLE_EQ(Work::Fraction(), 1.0);
    Work::Reset();
}

// A cancel asked for while the sort runs stops it soon, and the lines are as they were.
TEST(OrderWork, ACancelDuringTheSortLeavesTheLinesUnchanged)
{
    const Lines lines = SomeLines(1000000);
    TListBoxStrings list(false);
    list.SetText(Text(lines));
    Work::Reset();
    std::thread canceller([] {
        while (Work::Stage() != TWorkStage::Sort || Work::Fraction() < 0.05)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        Work::RequestCancel();
    });
    EXPECT_THROW(list.SetSorted(true), EAbort);
    canceller.join();
    EXPECT_FALSE(list.Sorted());
    EXPECT_EQ(Items(list), lines);
    Work::Reset();

    list.SetSorted(true);
    TListBoxStrings fresh(true);
    fresh.SetText(Text(lines));
    EXPECT_EQ(Items(list), Items(fresh));
}

// Lines past a gigabyte: hours of memory and time, so only when asked for.
TEST(HugeLines, TwoLinesThatDifferOnlyAtTheirEndGoByTheCollation)
{
    if (!std::getenv("KVERLIN_HUGE_TESTS"))
        GTEST_SKIP() << "set KVERLIN_HUGE_TESTS=1 to run (several GB of memory)";
    for (const std::size_t size : {std::size_t{540} << 20, std::size_t{1100} << 20}) {
        // Byte order puts "B" first; the collation puts the small letter first.
        std::string text(size, 'a');
        text += "B\r\n";
        text.append(size, 'a');
        text += "b\r\n";
        TListBoxStrings list(true);
        list.SetText(std::move(text));
        ASSERT_EQ(list.Count(), 2);
        EXPECT_EQ(list.Get(0).back(), 'b') << size;
        EXPECT_EQ(list.Get(1).back(), 'B') << size;
    }
    // Their whole keys would pass 2 GiB.
    std::string fdfa;
    for (std::size_t i = 0; i < (std::size_t{165} << 20) / 3; ++i)
        fdfa += "\xEF\xB7\xBA";
    TListBoxStrings list(true);
    list.SetText(fdfa + "B\r\n" + fdfa + "b\r\n");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0).back(), 'b');
}

} // namespace
