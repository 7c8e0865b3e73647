// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/save/ByteCopy.h"

#include "platform/core/save/SavePath.h"
#include "platform/core/save/SaveSignals.h"
#include "platform/core/save/SaveTemporary.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Old bytes are copied in pieces this big, so a cancel is seen within milliseconds.
constexpr std::size_t CopyPiece = 4 << 20;
// Where the kernel cannot copy between the two files, the bytes pass through this buffer.
constexpr std::size_t PlainCopyBuffer = 1 << 16;

void CloseFd(int& fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

bool CopyBytes(int from, int to, void (*between)())
{
    off_t in = 0, out = 0;
    bool plain = false;
    char buffer[PlainCopyBuffer];
    for (;;) {
        if (between)
            between();
        ssize_t n;
        if (!plain) {
            n = ::copy_file_range(from, &in, to, &out, CopyPiece, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                plain = true;
                continue;
            }
        } else {
            n = ::pread(from, buffer, sizeof buffer, in);
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::pwrite(to, buffer + done, static_cast<std::size_t>(n - done), out);
                if (w <= 0) {
                    if (w < 0 && errno == EINTR)
                        continue;
                    return false;
                }
                done += w;
                out += w;
            }
            if (n > 0)
                in += n;
        }
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

TOldBytes::TKept TOldBytes::Keep(int file, int folderFd, const std::string& folder, bool besideTheFile,
                                 void (*between)())
{
    bool written = false;  // a copy was made, but its bytes did not all arrive
    bool unguarded = false;
    for (int place = besideTheFile ? 0 : 1; place < 2 && name_.empty(); ++place) {
        std::string at = folder;
        folderFd_ = place == 0 ? ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0) : OpenCacheFolder(at);
        for (int attempt = 0; folderFd_ >= 0 && attempt < NameAttempts; ++attempt) {
            const std::string name = RandomTemporaryName();
            fd_ = ::openat(folderFd_, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ >= 0) {
                name_ = name;
                path_ = at + "/" + name;
            }
            if (fd_ >= 0 || errno != EEXIST)
                break;
        }
        if (name_.empty()) {
            CloseFd(folderFd_);
            continue;
        }
        // From the copy's first byte: a program that ends while making it leaves none behind.
        const bool guarded = Guard(file);
        if (!guarded || !CopyBytes(file, fd_, between) || ::fsync(fd_) != 0) {
            unguarded = !guarded;
            written = guarded;
            ::unlinkat(folderFd_, name_.c_str(), 0);
            name_.clear();
            EndGuard();
            CloseFd(fd_);
            CloseFd(folderFd_);
            if (unguarded)
                break;
        }
    }
    if (!name_.empty())
        return TKept::Yes;
    if (unguarded)
        return TKept::NoGuard;
    // With nowhere to keep the old bytes, nothing was written.
    return written ? TKept::NotAllWritten : TKept::NowhereToKeepThem;
}

// For an _exit (as Qt's Wayland client ends the program when the compositor goes), a SIGKILL, a
// crash. A socket, not a pipe: telling a helper that is gone must not raise SIGPIPE.
bool TOldBytes::Guard(int file) noexcept
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(ends[0]);
        if (pid < 0) {
            ::close(ends[1]);
            return false;
        }
        guardPid_ = pid;
        guardFd_ = ends[1];
        return true;
    }
    // The program had other threads: only system calls from here on.
    SaveSignals::IgnoreAll();
    int keep[] = {ends[0], file, fd_, folderFd_};
    std::sort(std::begin(keep), std::end(keep));
    unsigned from = 3;
    for (const int fd : keep) {
        if (static_cast<unsigned>(fd) > from)
            ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    ::close_range(from, ~0U, 0);
    char said = 0;
    bool touched = false;
    ssize_t n;
    for (;;) {
        n = ::read(ends[0], &said, 1);
        if (n == 1 && said == 't')
            touched = true;
        else if (n >= 0 || errno != EINTR)
            break;
    }
    // Done ("d"), or the program went: the copy goes once the file holds its old bytes, which it
    // still does where it was never touched.
    if (n != 1 && (!touched || PutBack(file)))
        ::unlinkat(folderFd_, name_.c_str(), 0);
    ::_exit(0);
}

void TOldBytes::Touching() noexcept
{
    if (guardFd_ >= 0)
        (void)!::send(guardFd_, "t", 1, MSG_NOSIGNAL);
}

bool TOldBytes::PutBack(int file) const noexcept
{
    return ::ftruncate(file, 0) == 0 && CopyBytes(fd_, file, nullptr) && ::fsync(file) == 0;
}

void TOldBytes::Drop(bool remove) noexcept
{
    if (name_.empty())
        return;
    if (remove)
        ::unlinkat(folderFd_, name_.c_str(), 0);
    name_.clear();
}

void TOldBytes::EndGuard() noexcept
{
    if (guardPid_ <= 0)
        return;
    (void)!::send(guardFd_, "d", 1, MSG_NOSIGNAL);
    CloseFd(guardFd_);
    while (::waitpid(guardPid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    guardPid_ = -1;
}

void TOldBytes::Close() noexcept
{
    EndGuard();
    CloseFd(fd_);
    CloseFd(folderFd_);
}
