#include "platform/core/WorkerThreads.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <thread>

bool StartParallelWorkers() noexcept
{
    try {
        const int n = tbb::this_task_arena::max_concurrency();
        std::atomic<int> arrived{0};
        // Only how long a busy machine may take to run a woken thread: the threads exist once
        // TBB has woken them without a failure.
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
