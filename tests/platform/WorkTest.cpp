/*
 * Checks that the shared work state reports its stage and done fraction, that a cancel from
 * another thread makes the next check throw EAbort, and that a reset clears all three.
 */
#include "platform/core/TWork.h"

#include <gtest/gtest.h>

#include <thread>

TEST(WorkTest, ACancelFromAnotherThreadStopsTheWorkAtItsNextCheckAndAResetClearsIt)
{
    Work::Reset();
    Work::BeginStage(TWorkStage::Sort, 200);
    Work::AddDone(50);
    EXPECT_EQ(Work::Stage(), TWorkStage::Sort);
    // 50 done of 200 gives 0.25.
    EXPECT_DOUBLE_EQ(Work::Fraction(), 0.25);
    EXPECT_NO_THROW(Work::CheckCancel());

    std::thread([] { Work::RequestCancel(); }).join();
    EXPECT_THROW(Work::CheckCancel(), EAbort);

    Work::Reset();
    EXPECT_NO_THROW(Work::CheckCancel());
    EXPECT_EQ(Work::Stage(), TWorkStage::None);
    EXPECT_DOUBLE_EQ(Work::Fraction(), 0.0);
}
