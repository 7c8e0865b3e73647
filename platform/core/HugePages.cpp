/*
 * Asks the kernel for huge pages over the whole 2 MiB pages inside a buffer.
 */
#include "platform/core/HugePages.h"

#include <cstdint>
#include <sys/mman.h>

void AdviseHugePages(const void* data, std::size_t bytes) noexcept
{
    constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The start rounds up and the end rounds down. A 5 MiB buffer at 1 MiB gives the range from 2
    // MiB to 6 MiB.
    const std::uintptr_t first = (start + Huge - 1) & ~(Huge - 1);
    const std::uintptr_t last = (start + bytes) & ~(Huge - 1);
    if (bytes < 2 * Huge || last <= first)
        return;
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
