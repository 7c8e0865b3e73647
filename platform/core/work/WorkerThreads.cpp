// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/work/WorkerThreads.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace {
// The threads a parallel loop runs on, the calling one among them.
int Concurrency()
{
    return static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()),
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)));
}
}  // namespace

int ParallelWorkerCount() noexcept
{
    try {
        return Concurrency() - 1;
    } catch (...) {
        return 0;
    }
}

bool StartParallelWorkers() noexcept
{
    try {
        const int n = Concurrency();
        std::atomic<int> arrived{0};
        // Only for threads slow to run on a busy machine: once TBB has woken them without a
        // failure, they exist.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Each piece waits for all the others, so each needs a thread of its own.
        tbb::parallel_for(
            tbb::blocked_range<int>(0, n, 1),
            [&](const tbb::blocked_range<int>&) {
                arrived.fetch_add(1);
                while (arrived.load() < n && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            },
            tbb::simple_partitioner());
        return true;
    } catch (...) {
        // TBB says so by an exception from the call that wanted the thread.
        return false;
    }
}
