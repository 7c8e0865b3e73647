// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The progress of the one long command that runs at a time, and the user's request to stop it.
// The threads doing the work report into it and ask it whether to go on; the window reads it.
#include "platform/core/work/Exceptions.h"

#include <cstdint>

// Raised inside a command the user has cancelled. It unwinds like any failure, so everything
// the command touched is put back, but the event loop shows no box for it.
class EAbort : public Exception {
public:
    EAbort() : Exception(std::string()) {}
};

// Commit: the last step of a save, which can no longer be cancelled.
enum class TWorkStage : int { None, Load, Sort, Save, Commit };

namespace Work {
// The work's side. Safe from any thread.
void BeginStage(TWorkStage stage, std::uint64_t total) noexcept;
void SetDone(std::uint64_t done) noexcept;
void AddDone(std::uint64_t units) noexcept;
bool CancelRequested() noexcept;
// Throws EAbort once a cancel was asked for; call it between pieces of a few milliseconds each.
void CheckCancel();
// The work goes to its end from here: the stage becomes Commit, and a cancel asked for from now
// on is not taken (one asked for before still is, at the next CheckCancel).
void EndCancellable() noexcept;

// The window's side.
void Reset() noexcept;
// Ignored once the work can no longer be cancelled.
void RequestCancel() noexcept;
TWorkStage Stage() noexcept;
// 0 to 1 within the current stage.
double Fraction() noexcept;

// For tests: called on the checking thread at the start of every CheckCancel, so a test can
// ask for the cancel at a chosen point of the work. Null for none.
using TCheckProbe = void (*)();
void SetCheckProbe(TCheckProbe probe) noexcept;
}  // namespace Work

// One step of a command made of several. While it lives, the stages begun fill only its part
// `from` to `to` of the bar's present share (the whole bar outside any step), so the bar goes on
// filling where the step before left it. Work side only.
class TWorkShare {
public:
    TWorkShare(double from, double to) noexcept;
    ~TWorkShare();
    TWorkShare(const TWorkShare&) = delete;
    TWorkShare& operator=(const TWorkShare&) = delete;

private:
    std::uint64_t outer_;
};
