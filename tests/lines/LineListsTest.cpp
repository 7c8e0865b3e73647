// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "lines/LineLists.h"
#include "ReferenceLines.h"
#include "platform/core/work/Exceptions.h"
#include "platform/core/TListBoxStrings.h"
#include "platform/core/work/TWork.h"

#include "Cgroups.h"
#include "ListHelpers.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

struct CountingObserver final : TStringsObserver {
    int changing = 0;
    int changed = 0;
    void StringsChanging() override { ++changing; }
    void StringsChanged() override { ++changed; }
};

class LineListsTest : public testing::Test {
protected:
    std::string File(const std::string& name, const std::string& bytes)
    {
        WriteBytes(dir / name, bytes);
        return dir / name;
    }

    TempDir dir;
    TListBoxStrings original{false};
    TListBoxStrings alphabetical{true};
    TLineLists lists{original, alphabetical};
};

TEST_F(LineListsTest, LoadTransferSave)
{
    lists.LoadOriginal(File("in.txt", "b\na\r\rb\r\n"));
    EXPECT_EQ(Items(original), (Lines{"b", "a", "", "b"}));
    EXPECT_EQ(Items(alphabetical), Lines{});

    lists.TransferToAlphabetical();
    EXPECT_EQ(Items(alphabetical), (Lines{"", "a", "b", "b"}));
    EXPECT_EQ(Items(original), (Lines{"b", "a", "", "b"}));

    lists.SaveAlphabetical(dir / "out.txt");
    EXPECT_EQ(ReadBytes(dir / "out.txt"), "\r\na\r\nb\r\nb\r\n");
}

TEST_F(LineListsTest, TwoTransfersInARowGiveTheSameList)
{
    lists.LoadOriginal(File("in.txt", "b\r\na\r\nb\r\n"));
    lists.TransferToAlphabetical();
    lists.TransferToAlphabetical();
    EXPECT_EQ(Items(alphabetical), (Lines{"a", "b", "b"}));
}

TEST_F(LineListsTest, TransferFromAnEmptyListEmptiesTheAlphabeticalList)
{
    alphabetical.Add("old");
    lists.TransferToAlphabetical();
    EXPECT_EQ(Items(alphabetical), Lines{});
    lists.SaveAlphabetical(dir / "out.txt");
    EXPECT_EQ(ReadBytes(dir / "out.txt"), "");
}

TEST_F(LineListsTest, LoadingASecondFileLeavesTheAlphabeticalListAlone)
{
    lists.LoadOriginal(File("first.txt", "z\r\ny\r\n"));
    lists.TransferToAlphabetical();
    lists.LoadOriginal(File("second.txt", "c\r\n"));
    EXPECT_EQ(Items(original), Lines{"c"});
    EXPECT_EQ(Items(alphabetical), (Lines{"y", "z"}));
}

TEST_F(LineListsTest, AFailedOpenLeavesBothListsAsTheyWere)
{
    lists.LoadOriginal(File("in.txt", "b\r\na\r\n"));
    lists.TransferToAlphabetical();
    EXPECT_THROW(lists.LoadOriginal(dir / "missing.txt"), EFOpenError);
    EXPECT_EQ(Items(original), (Lines{"b", "a"}));
    EXPECT_EQ(Items(alphabetical), (Lines{"a", "b"}));
    EXPECT_EQ(original.UpdateCount(), 0);
}

// After a transfer, what is done to either list leaves the other's lines, and the saved file,
// as they were.
TEST_F(LineListsTest, EachListKeepsItsLinesWhateverIsDoneToTheOther)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        Lines original, alphabetical;
    };
    const Lines left{"b", "a", "c"}, right{"a", "b", "c"};
    const Case cases[] = {
        {"second load", [&] { lists.LoadOriginal(File("second.txt", "y\r\nx\r\n")); }, {"y", "x"}, right},
        {"failed load", [&] { EXPECT_THROW(lists.LoadOriginal(dir / "missing.txt"), EFOpenError); }, left, right},
        {"original edited", [&] { original.Delete(0); original.Add("d"); original.Insert(0, "e"); },
         {"e", "a", "c", "d"}, right},
        {"original cleared", [&] { original.Clear(); }, {}, right},
        {"alphabetical edited", [&] { alphabetical.Delete(0); alphabetical.Add("0"); }, left, {"0", "b", "c"}},
        {"alphabetical cleared", [&] { alphabetical.Clear(); }, left, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lists.LoadOriginal(File("in.txt", "b\na\r\nc"));
        lists.TransferToAlphabetical();
        c.change();
        EXPECT_EQ(Items(original), c.original);
        EXPECT_EQ(Items(alphabetical), c.alphabetical);
        lists.SaveAlphabetical(dir / "out.txt");
        std::string saved;
        for (const std::string& line : c.alphabetical)
            saved += line + "\r\n";
        EXPECT_EQ(ReadBytes(dir / "out.txt"), saved);
    }
    // Lines added to the original one by one are transferred as well.
    original.Clear();
    original.Add("b");
    lists.TransferToAlphabetical();
    EXPECT_EQ(Items(alphabetical), Lines{"b"});
    lists.LoadOriginal(File("in.txt", "c\r\na\r\n"));
    original.Add("b");
    lists.TransferToAlphabetical();
    EXPECT_EQ(Items(alphabetical), (Lines{"a", "b", "c"}));
    EXPECT_EQ(Items(original), (Lines{"c", "a", "b"}));
}

// The file gets the alphabetical list, never the original one it was copied from.
TEST_F(LineListsTest, ASaveWritesTheAlphabeticalListsLinesInItsOrder)
{
    lists.LoadOriginal(File("in.txt", "b\na\r\nc"));
    lists.TransferToAlphabetical();
    lists.SaveAlphabetical(dir / "out.txt");
    EXPECT_EQ(ReadBytes(dir / "out.txt"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(Items(original), (Lines{"b", "a", "c"}));
}

// Whoever shows the list repaints once per refill, however many lines it holds.
TEST_F(LineListsTest, EachRefillIsOneChange)
{
    CountingObserver left, right;
    original.SetObserver(&left);
    alphabetical.SetObserver(&right);
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += std::to_string(i * 7919 % 1000) + "\r\n";
    lists.LoadOriginal(File("in.txt", text));
    lists.TransferToAlphabetical();
    EXPECT_EQ(left.changing, 1);
    EXPECT_EQ(left.changed, 1);
    EXPECT_EQ(right.changing, 1);
    EXPECT_EQ(right.changed, 1);
}

// Counts the work's cancel checks, and asks for the cancel at the chosen one.
std::atomic<int> checks{0};
std::atomic<int> cancelAt{0};
void CancelAtChosenCheck()
{
    if (++checks == cancelAt)
        Work::RequestCancel();
}

// Megabytes of lines, so that each command passes several of its checks.
std::string ManyLines()
{
    std::string text;
    for (long i = 0; i < 600000; ++i)
        text += "line " + std::to_string(i * 7919 % 600000) + "\r\n";
    return text;
}

// A cancel at the first check, in the middle and at the last leaves both lists, the files and
// the folder exactly as they were before the command.
TEST_F(LineListsTest, ACancelAtAnyPointLeavesEverythingAsItWas)
{
    const std::string big = File("big.txt", ManyLines());
    const std::string out = dir / "out.txt";
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> command;
    };
    const Case cases[] = {
        {"load", [&] { lists.LoadOriginal(File("small.txt", "keep\r\nme\r\n")); },
         [&] { lists.LoadOriginal(big); }},
        {"transfer", [&] { lists.LoadOriginal(big); original.Delete(0); alphabetical.Clear(); alphabetical.Add("kept"); },
         [&] { lists.TransferToAlphabetical(); }},
        {"save", [&] { lists.LoadOriginal(big); lists.TransferToAlphabetical(); },
         [&] { lists.SaveAlphabetical(out); }},
    };
    Work::SetCheckProbe(CancelAtChosenCheck);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cancelAt = 0;
        Work::Reset();
        c.before();
        checks = 0;
        c.command();
        const int count = checks;
        EXPECT_GE(count, 3);
        for (const int at : {1, (count + 1) / 2, count}) {
            SCOPED_TRACE(at);
            cancelAt = 0;
            Work::Reset();
            c.before();
            File("out.txt", "old bytes\r\n");
            const Lines left = Items(original), right = Items(alphabetical);
            const auto names = dir.Names();
            checks = 0;
            cancelAt = at;
            EXPECT_THROW(c.command(), EAbort);
            EXPECT_TRUE(SameLines(Items(original), left));
            EXPECT_TRUE(SameLines(Items(alphabetical), right));
            EXPECT_EQ(ReadBytes(out), "old bytes\r\n");
            EXPECT_EQ(dir.Names(), names) << "no temporary left";
        }
    }
    Work::SetCheckProbe(nullptr);
    Work::Reset();
}

// A list that refuses an insertion keeps the lines placed before it and resumes updating.
TEST(ReplaceLines, ARefusedInsertionKeepsTheLinesBefore)
{
    CountingObserver observer;
    for (const bool sorted : {false, true}) {
        TListBoxStrings list(sorted, 2);
        list.SetObserver(&observer);
        try {
            ReplaceLines(list, "c\r\nb\r\na\r\n");
            ADD_FAILURE() << "no failure";
        } catch (const EOutOfResources& e) {
            EXPECT_EQ(e.Message(), "Unable to insert a line");
        }
        EXPECT_EQ(Items(list), sorted ? (Lines{"b", "c"}) : (Lines{"c", "b"}));
        EXPECT_EQ(list.UpdateCount(), 0);
        EXPECT_EQ(observer.changing, observer.changed);
    }
}

// Under a cgroup's memory limit the kernel gives pages until none are left and then kills the
// program, window, lists and all: a load or ">>" that would not fit is refused first, with
// "Out of memory." and both lists as they were.
TEST_F(LineListsTest, UnderACgroupsMemoryLimitWhatWouldNotFitIsRefused)
{
    std::string numbers;
    for (std::uint64_t i = 0; i < 1000000; ++i)
        numbers += std::to_string(7919 * i % 1000003) + "\n";
    lists.LoadOriginal(File("numbers.txt", numbers));
    const std::string big = File("big.txt", std::string(std::size_t{64} << 20, 'x'));
    const auto failureOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (...) {
            return CurrentFailureText().value_or("(a cancel)");
        }
        return std::string("(no failure)");
    };
    InCgroup cgroup("memory");
    if (!cgroup.In())
        GTEST_SKIP() << cgroup.Why();
    // A load of 64 MiB and a sort of a million distinct lines each take more than this.
    ASSERT_TRUE(cgroup.Limit(cgroup.Used() + (std::size_t{16} << 20)));
    EXPECT_EQ(failureOf([&] { lists.LoadOriginal(big); }), "Out of memory.");
    EXPECT_EQ(failureOf([&] { lists.TransferToAlphabetical(); }), "Out of memory.");
    EXPECT_EQ(original.Count(), 1000000);
    EXPECT_EQ(original.Get(1), "7919");
    EXPECT_EQ(alphabetical.Count(), 0);
}

} // namespace
