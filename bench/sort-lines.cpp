// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// kverlin-sort-lines FILE [ROUNDS]: the bulk sort of ">>" alone on the lines of FILE, without the
// lists or the window around it: wall and CPU seconds of each round, then a checksum of the
// order, so that two builds can be compared quickly and shown to agree.
// KVERLIN_BENCH_THREADS=N runs it on at most N threads.
#include "platform/core/order/AnsiCollator.h"
#include "platform/core/order/CollationSort.h"
#include "platform/core/TFileStream.h"
#include "platform/core/TListBoxStrings.h"
#include "platform/core/text/LineTables.h"
#include "platform/core/work/Exceptions.h"

#include <oneapi/tbb/global_control.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

int Run(const char* file, int rounds)
{
    std::unique_ptr<tbb::global_control> limit;
    if (const char* threads = std::getenv("KVERLIN_BENCH_THREADS"))
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                      std::strtoul(threads, nullptr, 10));
    auto text = std::make_shared<const TText>(TFileStream(file, fmOpenRead).ReadToEnd());
    // The lines the window would hold.
    const TMadeLineTable made = MakeLineTable(text, TListBoxStrings::MaxCapacity);
    const TLineTable empty(text, {}, {});
    const TLineTable& table = made.table ? *made.table : empty;
    // As the window does at start-up, so that the first round is what ">>" costs there.
    TAnsiCollator::PrepareTable();
    std::vector<std::uint32_t> sorted;
    for (int r = 0; r < rounds; ++r) {
        const auto wall = std::chrono::steady_clock::now();
        const std::clock_t cpu = std::clock();
        sorted = SortLines(table, {});
        std::printf("sort %.3f s wall %.3f s cpu\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
                    double(std::clock() - cpu) / CLOCKS_PER_SEC);
    }
    // Of the lines' bytes in their order: equal lines may trade places between runs.
    std::uint64_t sum = 1469598103934665603ull;
    for (const std::uint32_t i : sorted) {
        for (const char c : table.Line(i))
            sum = (sum ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        sum = (sum ^ 0x100u) * 1099511628211ull;
    }
    std::printf("lines %zu order %016llx\n", sorted.size(), static_cast<unsigned long long>(sum));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // An option, a missing file name or a count that is no number is a wrong call, not a file.
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 1;
    if (argc < 2 || argc > 3 || argv[1][0] == '-' || rounds < 1) {
        std::fprintf(stderr, "usage: kverlin-sort-lines FILE [ROUNDS]\n");
        return 2;
    }
    // A failure ends the run as the benchmark ends it: its text, then status 1.
    try {
        return Run(argv[1], rounds);
    } catch (...) {
        if (const std::optional<std::string> text = CurrentFailureText())
            std::fprintf(stderr, "%s\n", text->c_str());
        return 1;
    }
}
