/*
 * Keeps the running command's progress in process-wide atomics: work threads begin a stage, report
 * units done and poll for a cancel, while the window reads the stage and a fraction of it. Stage
 * is written last with release, so a reader whose acquire load sees a new stage also sees its
 * reset count and total.
 */
#include "platform/core/TWork.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> stage{0};
std::atomic<std::uint64_t> total{0};
std::atomic<std::uint64_t> done{0};
std::atomic<bool> cancel{false};
}  // namespace

namespace Work {
void BeginStage(TWorkStage s, std::uint64_t units) noexcept
{
    done.store(0, std::memory_order_relaxed);
    total.store(units, std::memory_order_relaxed);
    stage.store(static_cast<int>(s), std::memory_order_release);
}

void SetDone(std::uint64_t units) noexcept { done.store(units, std::memory_order_relaxed); }

void AddDone(std::uint64_t units) noexcept { done.fetch_add(units, std::memory_order_relaxed); }

bool CancelRequested() noexcept { return cancel.load(std::memory_order_relaxed); }

void CheckCancel()
{
    if (CancelRequested())
        throw EAbort();
}

void Reset() noexcept
{
    // Only Reset clears cancel, so CheckCancel keeps throwing until it runs.
    cancel.store(false, std::memory_order_relaxed);
    done.store(0, std::memory_order_relaxed);
    total.store(0, std::memory_order_relaxed);
    stage.store(static_cast<int>(TWorkStage::None), std::memory_order_release);
}

void RequestCancel() noexcept { cancel.store(true, std::memory_order_relaxed); }

TWorkStage Stage() noexcept { return static_cast<TWorkStage>(stage.load(std::memory_order_acquire)); }

double Fraction() noexcept
{
    const auto t = total.load(std::memory_order_relaxed);
    if (t == 0)
        return 0.0;
    // Done may pass total: 120 done of 100 still gives 1.
    return std::min(1.0, static_cast<double>(done.load(std::memory_order_relaxed)) / static_cast<double>(t));
}
}  // namespace Work
