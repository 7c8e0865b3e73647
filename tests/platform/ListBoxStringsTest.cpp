#include "platform/core/Exceptions.h"
#include "lines/LineText.h"
#include "platform/core/TListBoxStrings.h"

#include "ListHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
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
