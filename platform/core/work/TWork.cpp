// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/work/TWork.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

namespace {
// Stored with release and read with acquire in Stage, so a reader that sees a new stage also sees
// the total and done set just before it.
std::atomic<int> stage{0};
std::atomic<std::uint64_t> total{0};
std::atomic<std::uint64_t> done{0};
// Set only by RequestCancel while cancellable is true. EndCancellable leaves it set, so a request
// made earlier is still taken at the next CheckCancel; only Reset clears it.
std::atomic<bool> cancel{false};
std::atomic<bool> cancellable{true};
std::atomic<Work::TCheckProbe> probe{nullptr};

// The share's two ends in one word, so the window never reads one end of the old and one of
// the new.
struct Share {
    // Two floats make exactly the eight bytes std::bit_cast needs for one 64-bit word.
    float from, to;
};
std::uint64_t Pack(Share s) noexcept { return std::bit_cast<std::uint64_t>(s); }
Share Unpack(std::uint64_t word) noexcept { return std::bit_cast<Share>(word); }
const std::uint64_t WholeBar = Pack({0.0f, 1.0f});
std::atomic<std::uint64_t> share{WholeBar};
}  // namespace

// The present share is kept in outer_ for the destructor. For example, outer {0.5, 1.0} with from
// 0.2 and to 0.6 gives width 0.5 and the new share {0.6, 0.8}.
TWorkShare::TWorkShare(double from, double to) noexcept : outer_(share.load(std::memory_order_relaxed))
{
    const Share outer = Unpack(outer_);
    const float width = outer.to - outer.from;
    // Done first: the old stage's count must not show as a part of the new share.
    done.store(0, std::memory_order_relaxed);
    share.store(Pack({outer.from + width * static_cast<float>(from), outer.from + width * static_cast<float>(to)}),
                std::memory_order_relaxed);
}

TWorkShare::~TWorkShare()
{
    // The bar stays where the step ended until the next stage begins.
    const Share outer = Unpack(outer_);
    const Share inner = Unpack(share.load(std::memory_order_relaxed));
    const float width = outer.to - outer.from;
    constexpr std::uint64_t Units = 1 << 20;
    // This is where the step's end lies within the outer share. For outer {0, 1} and inner {0.2,
    // 0.6}, at is 0.6; a zero-width outer share counts as fully done.
    const float at = width > 0 ? (inner.to - outer.from) / width : 1.0f;
    total.store(Units, std::memory_order_relaxed);
    // Once share is restored to outer, Fraction gives 0 + 1 × (629145 / 1048576) ≈ 0.6, the step's
    // end, until the next BeginStage resets done.
    done.store(static_cast<std::uint64_t>(static_cast<float>(Units) * std::clamp(at, 0.0f, 1.0f)), std::memory_order_relaxed);
    share.store(outer_, std::memory_order_relaxed);
}

namespace Work {
void BeginStage(TWorkStage s, std::uint64_t units) noexcept
{
    done.store(0, std::memory_order_relaxed);
    total.store(units, std::memory_order_relaxed);
    // The stage is stored last, so its release covers the two counts above it.
    stage.store(static_cast<int>(s), std::memory_order_release);
}

void SetDone(std::uint64_t units) noexcept { done.store(units, std::memory_order_relaxed); }

void AddDone(std::uint64_t units) noexcept { done.fetch_add(units, std::memory_order_relaxed); }

bool CancelRequested() noexcept { return cancel.load(std::memory_order_relaxed); }

void CheckCancel()
{
    // The probe runs before the flag is read, so a cancel it asks for is thrown at this same
    // check.
    if (const TCheckProbe p = probe.load(std::memory_order_relaxed))
        p();
    if (CancelRequested())
        throw EAbort();
}

void EndCancellable() noexcept
{
    cancellable.store(false, std::memory_order_relaxed);
    // One of one, so Fraction shows the full share throughout Commit.
    total.store(1, std::memory_order_relaxed);
    done.store(1, std::memory_order_relaxed);
    stage.store(static_cast<int>(TWorkStage::Commit), std::memory_order_release);
}

void SetCheckProbe(TCheckProbe p) noexcept { probe.store(p, std::memory_order_relaxed); }

void Reset() noexcept
{
    share.store(WholeBar, std::memory_order_relaxed);
    cancel.store(false, std::memory_order_relaxed);
    cancellable.store(true, std::memory_order_relaxed);
    done.store(0, std::memory_order_relaxed);
    total.store(0, std::memory_order_relaxed);
    stage.store(static_cast<int>(TWorkStage::None), std::memory_order_release);
}

void RequestCancel() noexcept
{
    // Once EndCancellable has run, the request is dropped and cancel keeps whatever it had.
    if (cancellable.load(std::memory_order_relaxed))
        cancel.store(true, std::memory_order_relaxed);
}

TWorkStage Stage() noexcept { return static_cast<TWorkStage>(stage.load(std::memory_order_acquire)); }

double Fraction() noexcept
{
    const Share s = Unpack(share.load(std::memory_order_relaxed));
    const auto t = total.load(std::memory_order_relaxed);
    const double part =
        t == 0 ? 0.0 : std::min(1.0, static_cast<double>(done.load(std::memory_order_relaxed)) / static_cast<double>(t));
    return s.from + (s.to - s.from) * part;
}
}  // namespace Work
