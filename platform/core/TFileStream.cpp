#include "platform/core/TFileStream.h"

#include "platform/core/text/HugePages.h"

#include "platform/core/work/Exceptions.h"
#include "platform/core/save/FileLocks.h"
#include "platform/core/work/TWork.h"

#include <algorithm>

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
    struct stat st {};
    const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    // Others may read the file while we do, but a writer holding it exclusively keeps us out.
    const bool locked = (mode & fmShareDenyWrite) && !LockWholeFile(fd_, false);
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

std::string TFileStream::ReadToEnd()
{
    if (fd_ < 0)
        throw EReadError();
    // A few milliseconds of copying: a cancel is taken soon even on a file of gigabytes.
    constexpr std::size_t Piece = std::size_t{8} << 20;
    const auto want = static_cast<std::size_t>(Size());
    std::string bytes;
    // One byte over the size, so that a file that grew is still read to its end.
    ReserveHuge(bytes, want + 1);
    bytes.resize(want + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd_, bytes.data() + have, std::min(Piece, bytes.size() - have));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError();
        }
        have += static_cast<std::size_t>(n);
        Work::AddDone(static_cast<std::uint64_t>(n));
        Work::CheckCancel();
    }
    bytes.resize(have);
    return bytes;
}
