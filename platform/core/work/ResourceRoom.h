// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What this process can still be given, where limits that allocations and fork() never report
// end it instead: a cgroup's memory limit (the kernel kills the program once it touches pages
// beyond it) and its limit on tasks. Read from the cgroups the process is in, v1 or v2, each
// level up to the root, and from the machine's available memory.
#include <cstdint>
#include <optional>
#include <string>

namespace ResourceRoom {

// Bytes: the least, over the memory cgroups and their parents, of the limit less what is used
// (the inactive file cache the kernel reclaims first counts as free), and MemAvailable. None
// where nothing says. `root` goes before every path read: tests give a folder of made files.
std::optional<std::uint64_t> Memory(const std::string& root = {}) noexcept;

// Tasks (processes and threads) the pids cgroups still take: pids.max less pids.current, the
// least over the levels. None where no limit is set.
std::optional<std::uint64_t> Tasks(const std::string& root = {}) noexcept;

// Throws std::bad_alloc ("Out of memory.") unless `bytes` more fit in Memory().
void CheckMemoryFor(std::uint64_t bytes);

}  // namespace ResourceRoom
