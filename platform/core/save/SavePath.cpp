// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/save/SavePath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// As many links as the kernel follows in one name; it says ELOOP before we get here.
constexpr int MaxSymlinkHops = 40;
}  // namespace

// The folders are opened by the kernel, which follows their links by its rules. A link as the
// last name is only read here, once the kernel, opening it, has not refused to follow it: a link
// to a file that does not exist yet leads to where a new file is made, as for `>`.
bool ResolveSavePath(const std::string& name, TSavePath& out)
{
    std::string path = name;
    for (int hops = 0; hops <= MaxSymlinkHops; ++hops) {
        const auto slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        // The kernel takes no longer name, though the folder and its file, each opened alone, might.
        if (base.empty() || path.size() >= PATH_MAX)
            return false;
        const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return false;
        struct stat st {};
        const bool found = ::fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!found || !S_ISLNK(st.st_mode)) {
            if (found || errno == ENOENT) {
                out = {dir, folder, base};
                return true;
            }
            ::close(dir);
            return false;
        }
        const int end = ::openat(dir, base.c_str(), O_PATH | O_CLOEXEC);
        const bool followed = end >= 0 || errno == ENOENT;
        if (end >= 0)
            ::close(end);
        std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = followed ? ::readlinkat(dir, base.c_str(), link.data(), link.size()) : -1;
        ::close(dir);
        if (n <= 0)
            return false;
        // A link that grew under us is read again on the next turn.
        if (static_cast<std::size_t>(n) == link.size())
            continue;
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
    }
    return false;
}

// O_CREAT, though the file is there, so that the kernel applies fs.protected_regular as it does
// for `>`. Non-blocking until we know it is the regular file we looked at.
int OpenSaveTarget(int folderFd, const std::string& base, const struct stat& seen, bool& readable) noexcept
{
    // A FIFO or a device would be replaced by a plain file, not written to. A file without write
    // permission stays as it is, also for root.
    if (!S_ISREG(seen.st_mode) || (seen.st_mode & 0222) == 0 || ::faccessat(folderFd, base.c_str(), W_OK, 0) != 0)
        return -1;
    constexpr int OpenFlags = O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    readable = true;
    int fd = ::openat(folderFd, base.c_str(), O_RDWR | OpenFlags, 0);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::openat(folderFd, base.c_str(), O_WRONLY | OpenFlags, 0);
    }
    if (fd < 0)
        return -1;
    struct stat opened {};
    bool usable = ::fstat(fd, &opened) == 0;
    if (usable && (opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev)) {
        // The file went away meanwhile, and this open made an empty one of mode 0 in its place.
        struct stat named {};
        if (opened.st_size == 0 && (opened.st_mode & 07777) == 0 && opened.st_uid == ::geteuid() &&
            ::fstatat(folderFd, base.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev)
            ::unlinkat(folderFd, base.c_str(), 0);
        usable = false;
    }
    if (!usable || !S_ISREG(opened.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int OpenCacheFolder(std::string& path)
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') {
        path = cache;
    } else {
        const char* home = std::getenv("HOME");
        const passwd* user = home && home[0] == '/' ? nullptr : ::getpwuid(::geteuid());
        if (!(home && home[0] == '/') && !(user && user->pw_dir))
            return -1;
        path = std::string(home && home[0] == '/' ? home : user->pw_dir) + "/.cache";
    }
    (void)::mkdir(path.c_str(), 0700);
    path += "/kverlin";
    (void)::mkdir(path.c_str(), 0700);
    // Not a link. The folder is ours alone: one of the user's own made open by hand or restored
    // from a backup is closed again, by its descriptor, before anything goes in.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() ||
                    ((st.st_mode & 077) != 0 && (::fchmod(fd, 0700) != 0 || ::fstat(fd, &st) != 0 ||
                                                 (st.st_mode & 077) != 0)))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool OnTheFoldersMount(int folderFd, int fileFd) noexcept
{
    struct statx folder {}, file {};
    if (::statx(folderFd, "", AT_EMPTY_PATH, STATX_MNT_ID, &folder) != 0 ||
        ::statx(fileFd, "", AT_EMPTY_PATH, STATX_MNT_ID, &file) != 0 || !(folder.stx_mask & STATX_MNT_ID) ||
        !(file.stx_mask & STATX_MNT_ID))
        return true;
    return folder.stx_mnt_id == file.stx_mnt_id;
}

bool AppendOnly(int folderFd) noexcept
{
    int flags = 0;
    return ::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
}
