// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The room under a cgroup's limits, read from made copies of the files the kernel gives: v1 and
// v2 as systemd, containers and hybrid hierarchies lay them out.
#include "platform/core/work/ResourceRoom.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

namespace {

// Byte counts in the cases are written as multiples of this, so 100 * MiB is 104857600.
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// Lines in the kernel's mountinfo format, where the field after " - " is the filesystem type.
// There is a tmpfs at /sys/fs/cgroup, v1 memory and pids hierarchies under it, and a cgroup2 mount
// at unified.
const char* const HybridMounts =
    "31 22 0:28 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n"
    "39 31 0:36 / /sys/fs/cgroup/pids rw - cgroup cgroup rw,pids\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";
// A single cgroup2 mount at /sys/fs/cgroup, as on a system with only the unified hierarchy.
const char* const UnifiedMounts = "30 22 0:27 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";

// `files` maps paths relative to the made root to their contents, and `memory` and `tasks` are the
// expected results. A nullopt for tasks stands where no pids limit applies.
struct Case {
    const char* what;
    const char* mounts;
    const char* groups;  // /proc/self/cgroup
    std::map<std::string, std::string> files;
    std::optional<std::uint64_t> memory;
    std::optional<std::uint64_t> tasks;
};

TEST(ResourceRoomTest, TheLeastRoomOfEveryLevelAndTheMachine)
{
    // MemAvailable of 4194304 kB is 4096 MiB, the machine's room, which is the answer when no
    // cgroup limit is set.
    const std::string meminfo = "MemTotal: 8000000 kB\nMemFree: 100000 kB\nMemAvailable: 4194304 kB\n";
    // First case: 1024 MiB limit minus 500 MiB current (524288000) plus 100 MiB inactive_file
    // gives 624 MiB, and 20 tasks allowed minus 13 running gives 7. Second case: the child has no
    // memory limit, and the parent's 200 MiB minus 100 MiB leaves 100 MiB. For tasks the child
    // leaves 90 and the parent 15 - 12 = 3, so the answer is 3.
    const Case cases[] = {
        {"v2: a session's MemoryMax and TasksMax, the file cache the kernel gives back first as free",
         UnifiedMounts, "0::/user.slice/app.scope\n",
         {{"sys/fs/cgroup/cgroup.controllers", "cpu memory pids\n"},
          {"sys/fs/cgroup/user.slice/app.scope/memory.max", "1073741824\n"},
          {"sys/fs/cgroup/user.slice/app.scope/memory.current", "524288000\n"},
          {"sys/fs/cgroup/user.slice/app.scope/memory.stat", "anon 400000000\nfile 124288000\ninactive_file 104857600\n"},
          {"sys/fs/cgroup/user.slice/app.scope/pids.max", "20\n"},
          {"sys/fs/cgroup/user.slice/app.scope/pids.current", "13\n"},
          {"sys/fs/cgroup/user.slice/memory.max", "max\n"},
          {"sys/fs/cgroup/user.slice/pids.max", "max\n"}},
         1024 * MiB - 500 * MiB + 100 * MiB, 7},
        {"v2: a parent's limit is the tighter", UnifiedMounts, "0::/a/b\n",
         {{"sys/fs/cgroup/cgroup.controllers", "memory pids\n"},
          {"sys/fs/cgroup/a/b/memory.max", "max\n"},
          {"sys/fs/cgroup/a/memory.max", "209715200\n"},
          {"sys/fs/cgroup/a/memory.current", "104857600\n"},
          {"sys/fs/cgroup/a/b/pids.max", "100\n"},
          {"sys/fs/cgroup/a/b/pids.current", "10\n"},
          {"sys/fs/cgroup/a/pids.max", "15\n"},
          {"sys/fs/cgroup/a/pids.current", "12\n"}},
         100 * MiB, 3},
        {"v1 beside a v2 mount without controllers; v1's no limit is a number", HybridMounts,
         "8:pids:/user/1000\n4:memory:/user/1000\n0::/user/1000\n",
         {{"sys/fs/cgroup/unified/cgroup.controllers", "\n"},
          {"sys/fs/cgroup/memory/user/1000/memory.limit_in_bytes", "314572800\n"},
          {"sys/fs/cgroup/memory/user/1000/memory.usage_in_bytes", "104857600\n"},
          {"sys/fs/cgroup/memory/user/1000/memory.stat", "cache 0\ntotal_inactive_file 52428800\n"},
          {"sys/fs/cgroup/memory/user/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/pids/user/1000/pids.max", "max\n"},
          {"sys/fs/cgroup/pids/user/pids.max", "40\n"},
          {"sys/fs/cgroup/pids/user/pids.current", "38\n"}},
         250 * MiB, 2},
        {"a container's namespace: its own cgroup is the mount's root", UnifiedMounts, "0::/\n",
         {{"sys/fs/cgroup/cgroup.controllers", "memory\n"},
          {"sys/fs/cgroup/memory.max", "268435456\n"},
          {"sys/fs/cgroup/memory.current", "67108864\n"}},
         192 * MiB, std::nullopt},
        {"no limits: the machine's available memory", UnifiedMounts, "0::/init.scope\n",
         {{"sys/fs/cgroup/cgroup.controllers", "memory pids\n"},
          {"sys/fs/cgroup/init.scope/memory.max", "max\n"},
          {"sys/fs/cgroup/init.scope/pids.max", "max\n"}},
         4096 * MiB, std::nullopt},
        {"usage past the limit leaves none", UnifiedMounts, "0::/x\n",
         {{"sys/fs/cgroup/cgroup.controllers", "memory\n"},
          {"sys/fs/cgroup/x/memory.max", "1048576\n"},
          {"sys/fs/cgroup/x/memory.current", "2097152\n"}},
         0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, removed when the iteration ends, so no case sees another's
        // files.
        const TempDir root;
        // The three /proc files are added to every case, and assignment by key replaces any entry
        // of the same name in c.files.
        std::map<std::string, std::string> files = c.files;
        files["proc/self/mountinfo"] = c.mounts;
        files["proc/self/cgroup"] = c.groups;
        files["proc/meminfo"] = meminfo;
        for (const auto& [path, text] : files) {
            // WriteBytes only opens the file, so the folders above it must exist first.
            std::filesystem::create_directories((root.path() / path).parent_path());
            WriteBytes(root / path, text);
        }
        // Third case: 300 MiB minus 100 MiB used plus 50 MiB inactive file gives 250 MiB, and the
        // parent's huge v1 number counts as no limit. Fourth: the cgroup "/" reads the mount
        // root's files, 256 - 64 = 192 MiB. Fifth: the machine's 4096 MiB. Sixth: 1 MiB limit with
        // 2 MiB used gives 0.
        EXPECT_EQ(ResourceRoom::Memory(root.path().string()), c.memory);
        // Third case: the child's pids.max is max and the parent's 40 minus 38 running gives 2.
        // Cases without any pids.max give nullopt.
        EXPECT_EQ(ResourceRoom::Tasks(root.path().string()), c.tasks);
    }
}

}  // namespace
