#include "lines/LineLists.h"
#include "lines/LineText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/TListBoxStrings.h"

#include "ListHelpers.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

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

} // namespace
