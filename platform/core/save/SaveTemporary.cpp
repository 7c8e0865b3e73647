// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/save/SaveTemporary.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <unistd.h>

namespace {
// Read by OpenTemporary before each open; once false, every temporary is a named one.
std::atomic<bool> unnamedAllowed{true};
}  // namespace

std::string RandomTemporaryName()
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Six random bytes, one letter each, since ".kv" takes three of the nine characters.
    unsigned char random[TemporaryNameLength - 3];
    // A short or failed read from the kernel falls back to std::random_device for all six bytes.
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        std::random_device device;
        for (unsigned char& r : random)
            r = static_cast<unsigned char>(device());
    }
    std::string name = ".kv";
    for (const unsigned char r : random)
        name += Letters[r % (sizeof Letters - 1)];
    return name;
}

int OpenTemporary(int folderFd, std::string& name)
{
    if (unnamedAllowed) {
        // An unnamed file stays out of the folder's listing until NameTemporary links it, so
        // `name` is left empty.
        const int fd = ::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // Only these say the file system has no unnamed files; anything else a named one meets too.
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd;
    }
    // Only EEXIST tries a fresh name; any other failure returns -1 at once.
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        std::string tried = RandomTemporaryName();
        const int fd = ::openat(folderFd, tried.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            name = std::move(tried);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Root may link the descriptor itself; anyone may link it through /proc.
bool NameTemporary(int fd, int folderFd, std::string& name)
{
    char procPath[32];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        std::string tried = RandomTemporaryName();
        // If the descriptor link fails for any reason but EEXIST, the /proc path is tried under
        // the same name; errno then comes from that second link.
        if (::linkat(fd, "", folderFd, tried.c_str(), AT_EMPTY_PATH) == 0 ||
            (errno != EEXIST && ::linkat(AT_FDCWD, procPath, folderFd, tried.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
            name = std::move(tried);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void SetUnnamedTemporariesAllowed(bool allowed) noexcept
{
    unnamedAllowed = allowed;
}
