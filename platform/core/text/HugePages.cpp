#include "platform/core/text/HugePages.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

void AdviseHugePages(const void* data, std::size_t bytes) noexcept
{
    constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + Huge - 1) & ~(Huge - 1);
    const std::uintptr_t last = (start + bytes) & ~(Huge - 1);
    if (bytes < 2 * Huge || last <= first)
        return;
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

THugeBlock::THugeBlock(std::size_t bytes)
{
    if (bytes == 0)
        return;
    void* const data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    data_ = data;
    size_ = bytes;
    AdviseHugePages(data_, size_);
}

THugeBlock::~THugeBlock()
{
    Free();
}

void THugeBlock::KeepFirst(std::size_t bytes) noexcept
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t keep = (bytes + page - 1) / page * page;
    if (keep == 0) {
        Free();
        return;
    }
    if (keep >= size_)
        return;
    ::munmap(static_cast<char*>(data_) + keep, size_ - keep);
    size_ = keep;
}

void THugeBlock::Free() noexcept
{
    if (data_)
        ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}
