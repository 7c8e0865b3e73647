// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/order/AnsiCollator.h"
#include "platform/core/work/Exceptions.h"
#include "ReferenceLines.h"
#include "platform/core/TListBoxStrings.h"

#include "ListHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string_view>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(PlainList, InsertDeleteClear)
{
    TListBoxStrings list;
    Fill(list, {"a", "c"});
    list.Insert(1, "b");
    list.Insert(0, "");
    list.Insert(4, "d");
    EXPECT_EQ(Items(list), (Lines{"", "a", "b", "c", "d"}));
    list.Delete(0);
    list.Delete(3);
    EXPECT_EQ(Items(list), (Lines{"a", "b", "c"}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    list.Add("again");
    EXPECT_EQ(Items(list), Lines{"again"});
}

TEST(PlainList, IndexOutOfBounds)
{
    TListBoxStrings list;
    list.Add("a");
    for (int index : {-1, 1}) {
        try {
            (void)list.Get(index);
            ADD_FAILURE() << "no failure for " << index;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
    EXPECT_THROW(list.Insert(3, "x"), EListError);
    EXPECT_THROW(list.Delete(1), EListError);
    EXPECT_EQ(Items(list), Lines{"a"});
}

// A text of a megabyte or more is split in two halves on two cores: the lines must be exactly
// those of the one-pass split, whatever breaks lie around the middle.
TEST(PlainList, BigTextsGiveTheSameLinesAsSmallOnes)
{
    std::mt19937 random(42);
    static const char* const pieces[] = {"a", "bb", "ё", "", "\r", "\n", "\r\n", "\r\r\n", "\n\r"};
    std::string mixed;
    while (mixed.size() < (5u << 18))
        mixed += pieces[random() % std::size(pieces)];
    std::string onlyCr = mixed;
    for (char& c : onlyCr)
        if (c == '\n')
            c = '\r';
    std::string nul = mixed;
    nul[nul.size() * 3 / 4] = '\0';
    for (const std::string* text : {&mixed, &onlyCr, &nul}) {
        Lines expected;
        for (std::string_view line : SplitLines(*text))
            expected.emplace_back(line);
        for (bool sorted : {false, true}) {
            TListBoxStrings list(sorted);
            ReplaceLines(list, *text);
            Lines got = Items(list);
            Lines want = expected;
            // The sorted list's order is checked elsewhere; here only which lines it holds.
            if (sorted) {
                std::sort(got.begin(), got.end());
                std::sort(want.begin(), want.end());
            }
            EXPECT_EQ(got, want) << (text == &mixed ? "mixed" : text == &onlyCr ? "CR only" : "NUL");
        }
    }
}

struct Recorder final : TStringsObserver {
    std::string log;
    void StringsChanging() override { log += '<'; }
    void StringsChanged() override { log += '>'; }
};

TEST(ListUpdates, NestedUpdatesAreOneChange)
{
    Recorder recorder;
    TListBoxStrings list(true);
    list.SetObserver(&recorder);
    list.Add("x");
    list.BeginUpdate();
    list.BeginUpdate();
    list.Add("y");
    list.EndUpdate();
    list.Add("z");
    EXPECT_EQ(recorder.log, "<><");
    list.EndUpdate();
    list.EndUpdate();  // unmatched: ignored
    EXPECT_EQ(recorder.log, "<><>");
    EXPECT_EQ(list.UpdateCount(), 0);
}

void CopyInto(TListBoxStrings& copy, const TListBoxStrings& source)
{
    TListBoxContent content = copy.PrepareCopy(source);
    copy.Adopt(content);
}

// A list filled from another shows the same bytes, but each keeps its own lines, whatever is
// done to either of them afterwards; the one edited shows what a list never shared would.
TEST(CopiedList, AnEditOfEitherListLeavesTheOtherAlone)
{
    struct Edit {
        const char* name;
        void (*apply)(TStrings&);
    };
    const Edit edits[] = {
        {"delete first", [](TStrings& l) { l.Delete(0); }},
        {"delete all", [](TStrings& l) { while (l.Count()) l.Delete(l.Count() - 1); }},
        {"delete all, then add", [](TStrings& l) { while (l.Count()) l.Delete(0); l.Add("new"); }},
        {"insert", [](TStrings& l) { l.Insert(1, "new"); }},
        {"add", [](TStrings& l) { l.Add("aa"); }},
        {"clear", [](TStrings& l) { l.Clear(); }},
        {"new text", [](TStrings& l) { l.SetText("other\r\nlines\r\n"); }},
    };
    const Lines loaded{"b", "a", "", "b", "e"};
    for (const bool ownLines : {false, true})
        for (const bool sortedCopy : {false, true})
            for (const bool editCopy : {false, true})
                for (const Edit& edit : edits) {
                    SCOPED_TRACE(std::string(edit.name) + (ownLines ? ", lines added one by one" : "") +
                                 (sortedCopy ? ", sorted copy" : "") + (editCopy ? ", copy edited" : ""));
                    TListBoxStrings source(false);
                    if (ownLines) {
                        source.SetText("b\na\r\n\rb\n");
                        source.Insert(0, "c");
                        source.Delete(0);
                        source.Add("e");
                    } else {
                        source.SetText("b\na\r\n\rb\ne");
                    }
                    ASSERT_EQ(Items(source), loaded);
                    TListBoxStrings copy(sortedCopy);
                    CopyInto(copy, source);
                    const Lines copied = sortedCopy ? Lines{"", "a", "b", "b", "e"} : loaded;
                    ASSERT_EQ(Items(copy), copied);

                    TListBoxStrings& edited = editCopy ? copy : source;
                    const Lines untouched = editCopy ? loaded : copied;
                    TListBoxStrings unshared(edited.Sorted());
                    for (const std::string& line : Items(edited))
                        unshared.Add(line);
                    edit.apply(edited);
                    edit.apply(unshared);
                    EXPECT_EQ(Items(editCopy ? source : copy), untouched);
                    EXPECT_EQ(Items(edited), Items(unshared));
                }
}

// The bytes stay as long as some list shows them: the source going first changes nothing.
TEST(CopiedList, OutlivesItsSource)
{
    auto source = std::make_unique<TListBoxStrings>(false);
    source->SetText("z\r\ny\r\n");
    source->Add("x");
    TListBoxStrings mixedCopy(true), sharedCopy(false);
    CopyInto(mixedCopy, *source);
    source->Delete(2);
    CopyInto(sharedCopy, *source);
    source.reset();
    EXPECT_EQ(Items(mixedCopy), (Lines{"x", "y", "z"}));
    EXPECT_EQ(Items(sharedCopy), (Lines{"z", "y"}));
}

// Sorting a list of loaded and added lines, and copying more lines than the list takes.
TEST(CopiedList, SortingAndRefusalOfMixedLines)
{
    TListBoxStrings list(false);
    list.SetText("d\r\nb\r\n");
    list.Add("c");
    list.Insert(0, "a");
    list.SetSorted(true);
    EXPECT_EQ(Items(list), (Lines{"a", "b", "c", "d"}));
    list.Add("bb");
    EXPECT_EQ(Items(list), (Lines{"a", "b", "bb", "c", "d"}));

    TListBoxStrings source(false);
    source.SetText("c\r\nb\r\na\r\n");
    for (const bool sorted : {false, true}) {
        TListBoxStrings copy(sorted, 2);
        copy.Add("old");
        try {
            CopyInto(copy, source);
            ADD_FAILURE() << "no failure";
        } catch (const EOutOfResources& e) {
            EXPECT_EQ(e.Message(), "Unable to insert a line");
        }
        EXPECT_EQ(Items(copy), sorted ? (Lines{"b", "c"}) : (Lines{"c", "b"}));
    }
}

// Lines added one at a time may hold any bytes, breaks too; a copy or a sort of them must keep
// every byte, also a CR at a line's end, where a loaded line never has one.
TEST(CopiedList, AddedLinesKeepEveryByte)
{
    using namespace std::string_literals;
    const Lines added = {"b\r", "a\n", "\r", "", "c\r\n", "d\0e"s, "\r\r", "a"};
    TListBoxStrings source(false);
    source.SetText("z\r\n");
    for (const std::string& line : added)
        source.Add(line);
    Lines plain = {"z"};
    plain.insert(plain.end(), added.begin(), added.end());
    Lines sorted = plain;
    TAnsiCollator collator;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) { return collator.Compare(a, b) < 0; });
    for (const bool sortedCopy : {false, true}) {
        TListBoxStrings copy(sortedCopy);
        CopyInto(copy, source);
        EXPECT_EQ(Items(copy), sortedCopy ? sorted : plain);
    }
    source.SetSorted(true);
    EXPECT_EQ(Items(source), sorted);
    // Copies of a list in an order of its own.
    for (const bool sortedCopy : {false, true}) {
        TListBoxStrings copy(sortedCopy);
        CopyInto(copy, source);
        EXPECT_EQ(Items(copy), sorted);
    }
}

// Lines past the first 4 GiB of a text: a line's place there needs more than 32 bits. Several
// GB of memory, so only when asked for.
TEST(HugeLines, LinesPastFourGigabytesKeepTheirPlace)
{
    if (!std::getenv("KVERLIN_HUGE_TESTS"))
        GTEST_SKIP() << "set KVERLIN_HUGE_TESTS=1 to run (about 9 GB of memory)";
    constexpr std::size_t Big = std::size_t{1} << 30;
    std::string text;
    text.reserve(5 * Big);
    for (const char c : {'x', 'w', 'x', 'v'})
        text.append(Big, c).append("\n");
    text += "b\r\na\rc";
    TListBoxStrings list(false);
    list.SetText(std::move(text));
    ASSERT_EQ(list.Count(), 7);
    const auto brief = [](std::string_view line) {
        return line.size() > 16 ? std::to_string(line.size()) + line.front() + line.back() : std::string(line);
    };
    const auto items = [&](const TListBoxStrings& l) {
        Lines got;
        for (int i = 0; i < l.Count(); ++i)
            got.push_back(brief(l.Get(i)));
        return got;
    };
    const std::string x = std::to_string(Big) + "xx", w = std::to_string(Big) + "ww", v = std::to_string(Big) + "vv";
    EXPECT_EQ(items(list), (Lines{x, w, x, v, "b", "a", "c"}));
    TListBoxStrings sorted(true);
    CopyInto(sorted, list);
    EXPECT_EQ(items(sorted), (Lines{"a", "b", "c", v, w, x, x}));
    // Lines held one by one, then copied into a text of their own.
    list.Delete(0);
    list.Add("d");
    CopyInto(sorted, list);
    EXPECT_EQ(items(sorted), (Lines{"a", "b", "c", "d", v, w, x}));
}

// When memory runs out the list refuses the line and keeps the ones before it.
TEST(ListMemory, RunningOutOfMemoryRefusesTheInsertion)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under the limit";
#endif
    const pid_t pid = fork();
    if (pid == 0) {
        TListBoxStrings list(false);
        const std::string line(1 << 20, 'x');
        list.Add("first");
        const rlimit limit{512u << 20, 512u << 20};
        setrlimit(RLIMIT_AS, &limit);
        try {
            for (int i = 0; i < 100000; ++i)
                list.Add(line);
            _exit(1);
        } catch (const EOutOfResources& e) {
            const bool kept = list.Count() > 1 && list.Get(0) == "first" && list.Get(list.Count() - 1) == line;
            _exit(e.Message() == "Unable to insert a line" && kept ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
