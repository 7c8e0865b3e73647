#pragma once
// Buffers of many megabytes fill faster in 2 MiB pages: each page fault is costly, above all
// on a virtual machine, and a big text otherwise takes one every 4 KiB.
#include <cstddef>

// A hint for memory not yet touched; harmless where the system does not take it.
void AdviseHugePages(const void* data, std::size_t bytes) noexcept;

// Reserves room for `count` elements in a string or vector, then gives the hint for all of it.
template <class Container>
void ReserveHuge(Container& c, std::size_t count)
{
    c.reserve(count);
    AdviseHugePages(c.data(), c.capacity() * sizeof(*c.data()));
}
