// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Buffers of many megabytes fill faster in 2 MiB pages: each page fault is costly, above all
// on a virtual machine, and a big text otherwise takes one every 4 KiB.
#include <cstddef>
#include <utility>

// A hint for memory not yet touched; harmless where the system does not take it.
void AdviseHugePages(const void* data, std::size_t bytes) noexcept;

// Reserves room for `count` elements in a string or vector, then gives the hint for all of it.
template <class Container>
void ReserveHuge(Container& c, std::size_t count)
{
    c.reserve(count);
    AdviseHugePages(c.data(), c.capacity() * sizeof(*c.data()));
}

// Makes the pages of memory not yet touched on all cores, where one thread's first touch would
// make them one by one: on a virtual machine each costs the host's work as well. Harmless where
// the system cannot.
void PopulateOnAllCores(void* data, std::size_t bytes) noexcept;

// Resizes a vector of many megabytes as ReserveHuge, its new elements on pages made on all cores.
template <class Container>
void ResizeHuge(Container& c, std::size_t count)
{
    ReserveHuge(c, count);
    if (count > c.size())
        PopulateOnAllCores(c.data() + c.size(), (count - c.size()) * sizeof(*c.data()));
    c.resize(count);
}

// Memory of its own mapping, straight from the system: it can give back its end at once while
// its start stays in use, which memory from the allocator cannot. Throws std::bad_alloc when the
// system has none to give.
class THugeBlock {
public:
    explicit THugeBlock(std::size_t bytes);
    ~THugeBlock();
    THugeBlock(THugeBlock&& other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    THugeBlock& operator=(THugeBlock&& other) noexcept
    {
        if (this != &other) {
            Free();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    void* Data() const noexcept { return data_; }
    // Gives back all pages past the first `bytes`.
    void KeepFirst(std::size_t bytes) noexcept;
    // Gives back everything.
    void Free() noexcept;

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};
