// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/text/HugePages.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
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

void PopulateOnAllCores(void* data, std::size_t bytes) noexcept
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14's, where the C library does not name it
#endif
    constexpr std::size_t Piece = std::size_t{2} << 20;
    // Below a few pieces the threads' start would cost more than they save.
    if (bytes < 4 * Piece)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Whole pages only: a page the allocator shares with other data is touched already.
    const std::uintptr_t first = (start + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t last = (start + bytes) & ~(pageSize - 1);
    const std::size_t pieces = (last - first + Piece - 1) / Piece;
    try {
        tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t p) {
            const std::uintptr_t from = first + p * Piece;
            ::madvise(reinterpret_cast<void*>(from), std::min<std::uintptr_t>(Piece, last - from), MADV_POPULATE_WRITE);
        });
    } catch (...) {
        // Only a hint: the pages are made as they are touched.
    }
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
