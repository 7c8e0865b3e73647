// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/work/ResourceRoom.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string_view>
#include <vector>

namespace ResourceRoom {
namespace {

// A value past this is no limit: v1 writes "no limit" as the largest page-aligned number.
constexpr std::uint64_t NoLimit = std::uint64_t{1} << 62;

std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A number, or "max" (v2's no limit) as none.
std::optional<std::uint64_t> ReadNumber(const std::string& path)
{
    const std::optional<std::string> text = ReadFile(path);
    if (!text || text->starts_with("max"))
        return std::nullopt;
    char* end = nullptr;
    const std::uint64_t value = std::strtoull(text->c_str(), &end, 10);
    if (end == text->c_str() || value >= NoLimit)
        return std::nullopt;
    return value;
}

// The value of `key` in a file of "key value" lines (memory.stat, /proc/meminfo with "key:").
std::optional<std::uint64_t> ReadKey(const std::string& path, std::string_view key)
{
    const std::optional<std::string> text = ReadFile(path);
    if (!text)
        return std::nullopt;
    std::istringstream lines(*text);
    std::string name;
    std::uint64_t value = 0;
    while (lines >> name >> value) {
        if (name == key)
            return value;
        lines.ignore(1 << 10, '\n');
    }
    return std::nullopt;
}

// Whether `item` is one of the items of `list`, split at any of `separators`.
bool HasItem(std::string_view list, std::string_view item, std::string_view separators)
{
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find_first_of(separators, at), list.size());
        if (list.substr(at, end - at) == item)
            return true;
        at = end + 1;
    }
    return false;
}

// The folders of this process's cgroups that hold `controller`'s files, from the deepest up to
// the mount's root: v2's unified hierarchy, where it has the controller, and v1's own.
std::vector<std::string> CgroupFolders(const std::string& root, std::string_view controller)
{
    std::vector<std::string> folders;
    const std::optional<std::string> groups = ReadFile(root + "/proc/self/cgroup");
    const std::optional<std::string> mounts = ReadFile(root + "/proc/self/mountinfo");
    if (!groups || !mounts)
        return folders;
    std::istringstream mountLines(*mounts);
    for (std::string mount; std::getline(mountLines, mount);) {
        // id parent dev root mount-point options [optional...] - type source super-options
        std::istringstream fields(mount);
        std::string id, parent, dev, fsRoot, at, field;
        fields >> id >> parent >> dev >> fsRoot >> at;
        while (fields >> field && field != "-") {
        }
        std::string type, source, options;
        fields >> type >> source >> options;
        const bool v2 = type == "cgroup2";
        if (!v2 && type != "cgroup")
            continue;
        if (!v2 && !HasItem(options, controller, ","))
            continue;
        if (v2) {
            const std::optional<std::string> controllers = ReadFile(root + at + "/cgroup.controllers");
            // The root of v2 lists what its children may have; a v2 mount beside v1 may have none.
            if (!controllers || !HasItem(*controllers, controller, " \n"))
                continue;
        }
        std::istringstream groupLines(*groups);
        for (std::string group; std::getline(groupLines, group);) {
            const auto first = group.find(':'), second = group.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos)
                continue;
            const std::string_view line(group), names = line.substr(first + 1, second - first - 1);
            if (v2 ? line.substr(0, first) != "0" || !names.empty() : !HasItem(names, controller, ","))
                continue;
            std::string path = group.substr(second + 1);
            if (fsRoot != "/" && path.starts_with(fsRoot))
                path = path.substr(fsRoot.size());
            for (std::string folder = root + at + (path == "/" ? "" : path);;) {
                folders.push_back(folder);
                if (folder.size() <= root.size() + at.size())
                    break;
                folder.resize(folder.rfind('/'));
            }
        }
    }
    return folders;
}

std::optional<std::uint64_t> Least(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

}  // namespace

std::optional<std::uint64_t> Memory(const std::string& root) noexcept
{
    try {
        std::optional<std::uint64_t> room;
        for (const std::string& folder : CgroupFolders(root, "memory")) {
            const bool v2 = ReadFile(folder + "/memory.max").has_value();
            const std::optional<std::uint64_t> limit = ReadNumber(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
            if (!limit)
                continue;
            const std::uint64_t used =
                ReadNumber(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes")).value_or(0);
            const std::uint64_t reclaimable =
                ReadKey(folder + "/memory.stat", v2 ? "inactive_file" : "total_inactive_file").value_or(0);
            const std::uint64_t held = used - std::min(used, reclaimable);
            room = Least(room, *limit - std::min(*limit, held));
        }
        if (const std::optional<std::uint64_t> available = ReadKey(root + "/proc/meminfo", "MemAvailable:"))
            room = Least(room, *available * 1024);
        return room;
    } catch (...) {
        return 0;
    }
}

std::optional<std::uint64_t> Tasks(const std::string& root) noexcept
{
    try {
        std::optional<std::uint64_t> room;
        for (const std::string& folder : CgroupFolders(root, "pids")) {
            const std::optional<std::uint64_t> limit = ReadNumber(folder + "/pids.max");
            if (!limit)
                continue;
            const std::uint64_t used = ReadNumber(folder + "/pids.current").value_or(0);
            room = Least(room, *limit - std::min(*limit, used));
        }
        return room;
    } catch (...) {
        return 0;
    }
}

void CheckMemoryFor(std::uint64_t bytes)
{
    const std::optional<std::uint64_t> room = Memory();
    if (room && *room < bytes)
        throw std::bad_alloc();
}

}  // namespace ResourceRoom
