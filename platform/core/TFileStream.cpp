// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/TFileStream.h"

#include "platform/core/text/HugePages.h"

#include "platform/core/work/Exceptions.h"
#include "platform/core/save/FileLocks.h"
#include "platform/core/work/TWork.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TFileStream::TFileStream(const std::string& fileName, unsigned mode)
{
    // Non-blocking, so that a FIFO or a device cannot hang the window before we refuse it.
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throw EFOpenError(fileName);
    if (mode & fmShareDenyWrite)
        fileName_ = fileName;
    struct stat st {};
    const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    // Others may read and lock the file as they like; only a writer's lock keeps us out.
    const bool locked = (mode & fmShareDenyWrite) && HeldByWriter(fd_);
    if (!regular || locked) {
        ::close(fd_);
        fd_ = -1;
        throw EFOpenError(fileName);
    }
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);  // also drops the lock
}

std::uint64_t TFileStream::Size() const noexcept
{
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

namespace {

// A few milliseconds of copying: a cancel is taken soon even on a file of gigabytes, and a file
// of tens of megabytes is still read by every core.
constexpr std::size_t ReadPiece = std::size_t{2} << 20;

// Reads into `at` from `offset` until `count` bytes came or the file ended; how many came.
std::size_t ReadAt(int fd, char* at, std::size_t count, std::uint64_t offset)
{
    std::size_t have = 0;
    while (have < count) {
        const ssize_t n = ::pread(fd, at + have, count - have, static_cast<off_t>(offset + have));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError();
        }
        have += static_cast<std::size_t>(n);
    }
    return have;
}

} // namespace

TText TFileStream::ReadToEnd()
{
    if (fd_ < 0)
        throw EReadError();
    if (!fileName_.empty() && HeldByWriter(fd_))
        throw EFOpenError(fileName_);
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0)
        throw EReadError();
    const auto from = static_cast<std::uint64_t>(position);
    const std::uint64_t size = Size();
    const auto want = static_cast<std::size_t>(size > from ? size - from : 0);
    // Never zeroed: every byte kept is one read. The extra byte sees whether the file grew.
    std::size_t capacity = want + 1;
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    AdviseHugePages(bytes.get(), capacity);
    // The size the file had, in pieces on all cores; the bytes before the first short piece.
    const std::size_t pieces = (want + ReadPiece - 1) / ReadPiece;
    std::vector<std::size_t> got(pieces, 0);
    tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t i) {
        Work::CheckCancel();
        const std::size_t at = i * ReadPiece, count = std::min(ReadPiece, want - at);
        got[i] = ReadAt(fd_, bytes.get() + at, count, from + at);
        Work::AddDone(got[i]);
    });
    Work::CheckCancel();
    std::size_t have = 0;
    bool ended = false;
    for (std::size_t i = 0; i < pieces && !ended; ++i) {
        have += got[i];
        ended = got[i] < std::min(ReadPiece, want - i * ReadPiece);
    }
    // Whatever the file grew by, and all of a file whose size says nothing (as in /proc).
    while (!ended) {
        if (have == capacity) {
            const std::size_t larger = std::max(2 * capacity, ReadPiece);
            auto moved = std::make_unique_for_overwrite<char[]>(larger);
            std::memcpy(moved.get(), bytes.get(), have);
            bytes = std::move(moved);
            capacity = larger;
        }
        const std::size_t n = ReadAt(fd_, bytes.get() + have, std::min(ReadPiece, capacity - have), from + have);
        have += n;
        Work::AddDone(n);
        Work::CheckCancel();
        ended = n == 0;
    }
    ::lseek(fd_, static_cast<off_t>(from + have), SEEK_SET);
    // A writer that came meanwhile may have cut the file and written part of it.
    if (!fileName_.empty() && HeldByWriter(fd_))
        throw EFOpenError(fileName_);
    return TText(std::move(bytes), have);
}
