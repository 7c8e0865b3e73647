// kverlin-bench IN OUT: load IN into the original list, transfer, save the alphabetical list
// to OUT, and print the time of each stage and the peak resident memory.
#include "lines/LineLists.h"
#include "platform/core/Exceptions.h"
#include "platform/core/TListBoxStrings.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kverlin-bench IN OUT\n");
        return 2;
    }
    try {
        TListBoxStrings original(false);
        TListBoxStrings alphabetical(true);
        TLineLists lists(original, alphabetical);

        const auto t0 = Clock::now();
        lists.LoadOriginal(argv[1]);
        const auto t1 = Clock::now();
        lists.TransferToAlphabetical();
        const auto t2 = Clock::now();
        lists.SaveAlphabetical(argv[2]);
        const auto t3 = Clock::now();

        std::printf("lines     %d\n", original.Count());
        std::printf("load      %.3f s\n", Seconds(t0, t1));
        std::printf("transfer  %.3f s\n", Seconds(t1, t2));
        std::printf("save      %.3f s\n", Seconds(t2, t3));
        std::printf("total     %.3f s\n", Seconds(t0, t3));
        std::printf("peak RSS  %.1f MiB\n", static_cast<double>(PeakResidentKiB()) / 1024.0);
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", MessageWithFullStop(e.Message()).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", MessageWithFullStop(e.what()).c_str());
    }
    return 1;
}
