#pragma once
// The progress of the one long command that runs at a time, and the user's request to stop it.
// The threads doing the work report into it and ask it whether to go on; the window reads it.
#include "platform/core/Exceptions.h"

#include <cstdint>

// Raised inside a command the user has cancelled. It unwinds like any failure, so everything
// the command touched is put back, but the event loop shows no box for it.
class EAbort : public Exception {
public:
    EAbort() : Exception(std::string()) {}
};

enum class TWorkStage : int { None, Load, Sort, Save };

namespace Work {
// The work's side. Safe from any thread.
void BeginStage(TWorkStage stage, std::uint64_t total) noexcept;
void SetDone(std::uint64_t done) noexcept;
void AddDone(std::uint64_t units) noexcept;
bool CancelRequested() noexcept;
// Throws EAbort once a cancel was asked for; call it between pieces of a few milliseconds each.
void CheckCancel();

// The window's side.
void Reset() noexcept;
void RequestCancel() noexcept;
TWorkStage Stage() noexcept;
// 0 to 1 within the current stage.
double Fraction() noexcept;
}  // namespace Work
