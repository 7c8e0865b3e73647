// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/work/TWork.h"

#include <gtest/gtest.h>

#include <thread>

TEST(WorkTest, ACancelFromAnotherThreadStopsTheWorkAtItsNextCheckAndAResetClearsIt)
{
    Work::Reset();
    Work::BeginStage(TWorkStage::Sort, 200);
    Work::AddDone(50);
    EXPECT_EQ(Work::Stage(), TWorkStage::Sort);
    EXPECT_DOUBLE_EQ(Work::Fraction(), 0.25);
    EXPECT_NO_THROW(Work::CheckCancel());

    std::thread([] { Work::RequestCancel(); }).join();
    EXPECT_THROW(Work::CheckCancel(), EAbort);

    Work::Reset();
    EXPECT_NO_THROW(Work::CheckCancel());
    EXPECT_EQ(Work::Stage(), TWorkStage::None);
    EXPECT_DOUBLE_EQ(Work::Fraction(), 0.0);
}

// A command of two steps fills the bar once: the second step starts where the first ended,
// however each step counts its units.
TEST(WorkTest, StepsFillTheirShareOfTheBarInTurn)
{
    Work::Reset();
    {
        TWorkShare first(0.0, 0.25);
        Work::BeginStage(TWorkStage::Load, 10);
        Work::SetDone(5);
        EXPECT_DOUBLE_EQ(Work::Fraction(), 0.125);
        Work::SetDone(10);
        EXPECT_DOUBLE_EQ(Work::Fraction(), 0.25);
    }
    TWorkShare second(0.25, 1.0);
    EXPECT_DOUBLE_EQ(Work::Fraction(), 0.25) << "nothing of the first step's count carries over";
    {
        // A step within the step: its share is of the second step's.
        TWorkShare inner(0.0, 0.5);
        Work::BeginStage(TWorkStage::Load, 4);
        Work::AddDone(4);
        EXPECT_DOUBLE_EQ(Work::Fraction(), 0.625);
    }
    Work::Reset();
    EXPECT_DOUBLE_EQ(Work::Fraction(), 0.0);
}
