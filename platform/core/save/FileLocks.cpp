// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/save/FileLocks.h"

#include <cerrno>
#include <fcntl.h>

namespace {

struct flock WholeFile(short type) noexcept
{
    struct flock record {};
    record.l_type = type;
    record.l_whence = SEEK_SET;  // from the start, to the end however far it grows
    return record;
}

}  // namespace

bool LockForWriting(int fd) noexcept
{
    struct flock record = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &record) == 0 || (errno != EAGAIN && errno != EACCES))
        return true;
    return !HeldByWriter(fd);
}

// A read lock conflicts only with a write lock, so asking for one finds writers alone.
bool HeldByWriter(int fd) noexcept
{
    struct flock record = WholeFile(F_RDLCK);
    return ::fcntl(fd, F_OFD_GETLK, &record) == 0 && record.l_type != F_UNLCK;
}
