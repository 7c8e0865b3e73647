// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// This process in a cgroup of its own for a while, with a limit, as systemd, containers and
// systemd-oomd set them: v2 where /sys/fs/cgroup is the unified hierarchy, else v1's controller.
// Needs root; Why() says why it could not be had.
#include "TestFiles.h"

#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

class InCgroup {
public:
    // `controller` is "memory" or "pids"; the limit is set with Limit() once the process is in.
    explicit InCgroup(const std::string& controller) : controller_(controller)
    {
        if (geteuid() != 0) {
            why_ = "needs root to make a cgroup";
            return;
        }
        std::string parent;
        if (Contains(Read("/sys/fs/cgroup/cgroup.controllers"), controller)) {
            v2_ = true;
            parent = "/sys/fs/cgroup";
            if (!Contains(Read(parent + "/cgroup.subtree_control"), controller) &&
                !Write(parent + "/cgroup.subtree_control", "+" + controller)) {
                why_ = "cannot enable the " + controller + " controller of the cgroup v2 root";
                return;
            }
            from_ = parent + OwnPath("0", "");
        } else if (access(("/sys/fs/cgroup/" + controller + "/cgroup.procs").c_str(), W_OK) == 0) {
            from_ = "/sys/fs/cgroup/" + controller + OwnPath("", controller);
            parent = from_;
        } else {
            why_ = "no cgroup v2 with the " + controller + " controller, nor v1's, is mounted under /sys/fs/cgroup";
            return;
        }
        path_ = parent + "/kverlin-test-" + std::to_string(getpid());
        if (mkdir(path_.c_str(), 0755) != 0) {
            why_ = "cannot make " + path_;
            path_.clear();
            return;
        }
        if (!Write(path_ + "/cgroup.procs", std::to_string(getpid()))) {
            why_ = "cannot move this process into " + path_;
            return;
        }
        in_ = true;
    }
    ~InCgroup()
    {
        if (in_)
            Write(from_ + "/cgroup.procs", std::to_string(getpid()));
        if (!path_.empty())
            rmdir(path_.c_str());
    }
    InCgroup(const InCgroup&) = delete;
    InCgroup& operator=(const InCgroup&) = delete;

    bool In() const { return in_; }
    const std::string& Why() const { return why_; }

    // What the cgroup's own tasks use now: bytes of memory (its charge starts when the process
    // comes in), or tasks.
    unsigned long long Used() const
    {
        const std::string file = controller_ == "pids" ? "pids.current" : v2_ ? "memory.current" : "memory.usage_in_bytes";
        return std::stoull(Read(path_ + "/" + file));
    }
    bool Limit(unsigned long long value) const
    {
        if (controller_ == "pids")
            return Write(path_ + "/pids.max", std::to_string(value));
        if (v2_)
            return Write(path_ + "/memory.max", std::to_string(value)) &&
                   (access((path_ + "/memory.swap.max").c_str(), F_OK) != 0 || Write(path_ + "/memory.swap.max", "0"));
        return Write(path_ + "/memory.limit_in_bytes", std::to_string(value));
    }

private:
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool Write(const std::string& path, const std::string& text)
    {
        std::ofstream out(path);
        out << text << '\n';
        out.flush();
        return static_cast<bool>(out);
    }
    static bool Contains(const std::string& list, const std::string& word)
    {
        std::istringstream words(list);
        for (std::string w; words >> w;)
            if (w == word)
                return true;
        return false;
    }
    // This process's cgroup path: the v2 line ("0::") or the v1 line that names the controller.
    static std::string OwnPath(const std::string& id, const std::string& controller)
    {
        std::istringstream lines(Read("/proc/self/cgroup"));
        for (std::string line; std::getline(lines, line);) {
            const auto first = line.find(':'), second = line.find(':', first + 1);
            const std::string names = "," + line.substr(first + 1, second - first - 1) + ",";
            if (id.empty() ? names.find("," + controller + ",") != std::string::npos : line.substr(0, first) == id) {
                const std::string path = line.substr(second + 1);
                return path == "/" ? "" : path;
            }
        }
        return "";
    }

    std::string controller_;
    bool v2_ = false;
    bool in_ = false;
    std::string from_, path_, why_;
};
