// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ReferenceLines.h"
#include "platform/core/text/LineTables.h"

#include <gtest/gtest.h>

#include <memory>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Copies each view that SplitLines gives into a string of its own, so the result outlives `text`
// and compares by value with a case's expected vector.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::string_view line : SplitLines(text))
        lines.emplace_back(line);
    return lines;
}

// One row of the table below: `name` labels the instance and is all that PrintTo prints, `text`
// goes to both splitters, and `lines` is what both must give.
struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

// Only the name is printed, so a failing instance is reported by a short label and not by text
// that may hold NUL or bytes that are not UTF-8.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// The lines of the table every list, the bench and the tests make from a text.
std::vector<std::string> TableLines(const std::string& text)
{
    const TMadeLineTable made = MakeLineTable(std::make_shared<const TText>(text));
    // A refused table counts as a failure here, and the loop still guards a null table, so a
    // refusal gives an empty result and the test goes on.
    EXPECT_FALSE(made.refused);
    std::vector<std::string> lines;
    for (std::size_t i = 0; made.table && i < made.table->Count(); ++i)
        lines.emplace_back(made.table->Line(i));
    return lines;
}

class SplitLinesTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, GivesTheLinesInOrder)
{
    EXPECT_EQ(Split(GetParam().text), GetParam().lines);
    // The same expected lines must come from the reference splitter and from the line table, so
    // one table of cases holds both to the same rules.
    EXPECT_EQ(TableLines(GetParam().text), GetParam().lines) << "as a line table";
}

// A break at the end closes the last line without starting an empty one, so "a\r\nb\r\n" gives two
// lines while a lone "\r\n" gives one empty line. CR LF is one break, but LF CR and CR CR LF are
// two each. The s suffix keeps each NUL inside the string; without it the literal would end at the
// first NUL.
INSTANTIATE_TEST_SUITE_P(
    Breaks, SplitLinesTest,
    testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"NoBreakAtEnd", "a\r\nb", {"a", "b"}},
        SplitCase{"BreakAtEnd", "a\r\nb\r\n", {"a", "b"}},
        SplitCase{"OneBreakAlone", "\r\n", {""}},
        SplitCase{"TwoBreaksAlone", "\r\n\r\n", {"", ""}},
        SplitCase{"LoneLfs", "a\n\nb", {"a", "", "b"}},
        SplitCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
        SplitCase{"CrCrLfIsTwoBreaks", "a\r\r\nb", {"a", "", "b"}},
        SplitCase{"LoneCr", "a\rb", {"a", "b"}},
        SplitCase{"MixedBreaks", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        SplitCase{"NulEndsTheText", "a\0b\r\nc"s, {"a"}},
        SplitCase{"NulFirst", "\0a"s, {}},
        SplitCase{"NulEndsTheLastLine", "b\na\0zzz\nc\n"s, {"b", "a"}},
        SplitCase{"Utf16EndsAtFirstNul", "\xFF\xFE" "A\0B\0"s, {"\xFF\xFE" "A"}},
        SplitCase{"BytesPassUnchanged", "\xEF\xBB\xBF  Ab \t\x80\xFF \r\n", {"\xEF\xBB\xBF  Ab \t\x80\xFF "}}),
    [](const auto& info) { return std::string(info.param.name); });

// A text of many megabytes is split in pieces on all cores: every kind of break, at every
// distance from a cut, ends a line as it would in one piece.
TEST(LineTables, ABigTextGivesTheLinesOfTheRules)
{
    // A fixed seed makes the random text, and any failure in it, repeat from run to run.
    std::mt19937 random(20261217);
    const char* const breaks[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n"};
    std::string text;
    // 13 << 20 bytes is 13 MiB of lines of 0 to 39 letters, each ended by one of the five breaks.
    while (text.size() < (13u << 20)) {
        text.append(random() % 40, static_cast<char>('a' + random() % 26));
        text.append(breaks[random() % 5]);
    }
    // The last line has no break after it, so the end of the text must close it.
    text.append("tail");
    std::vector<std::string> lines = Split(text);
    // Keeps the comparison from passing on a text that split into only a few lines.
    ASSERT_GT(lines.size(), 500000u);
    // EXPECT_TRUE on == and not EXPECT_EQ, so a failure does not print two vectors of hundreds of
    // thousands of strings.
    EXPECT_TRUE(TableLines(text) == lines);
}

TEST(JoinLines, PutsCrLfAfterEveryLine)
{
    const std::vector<std::string_view> none;
    const std::vector<std::string_view> ab{"a", "b"};
    const std::vector<std::string_view> empty{""};
    // Each line is followed by CR LF, the last one too, so no lines join to nothing and one empty
    // line joins to a lone CR LF.
    EXPECT_EQ(JoinLines(none), "");
    EXPECT_EQ(JoinLines(ab), "a\r\nb\r\n");
    EXPECT_EQ(JoinLines(empty), "\r\n");
}

TEST(JoinLines, WritesMixedBreaksBackAsCrLf)
{
    // The split takes CR, LF and CR LF each as one break, and the join writes every one of them
    // back as CR LF.
    EXPECT_EQ(JoinLines(SplitLines("a\rb\nc\r\nd")), "a\r\nb\r\nc\r\nd\r\n");
}

// Any lines free of CR, LF and NUL survive a join and a split unchanged.
TEST(JoinLines, RoundTripsRandomLines)
{
    std::mt19937 random(20261216);
    for (int round = 0; round < 200; ++round) {
        // Up to 19 lines, each of up to 11 bytes.
        std::vector<std::string> lines(random() % 20);
        for (auto& line : lines) {
            line.resize(random() % 12);
            for (char& c : line) {
                // Draws again until the byte is none of the three that the rules treat as a break
                // or the end of the text.
                do
                    c = static_cast<char>(random() % 256);
                while (c == '\r' || c == '\n' || c == '\0');
            }
        }
        // JoinLines takes a span of views, so the views borrow from `lines` and must not outlive
        // it.
        const std::vector<std::string_view> views(lines.begin(), lines.end());
        // ASSERT ends the loop at the first round that fails, and the message names that round.
        ASSERT_EQ(Split(JoinLines(views)), lines) << "round " << round;
    }
}

} // namespace
