#include "platform/core/TFileStream.h"

#include "platform/core/HugePages.h"

#include "platform/core/Exceptions.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file-size limit must fail the write, not kill the program with its unsaved lists.
void IgnoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// The rename is only durable once the folder that holds the name is on disk too.
void SyncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The new file is in place already; a folder that cannot be synced changes nothing for it.
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName)
{
    if (mode == fmCreate) {
        IgnoreFileSizeSignal();
        // What is there now, through any symlink: the new file takes its place and its owner.
        struct stat target {};
        const bool exists = !fileName.empty() && ::stat(fileName.c_str(), &target) == 0;
        // A FIFO or a device would be replaced by a plain file, not written to. A file without
        // write permission stays as it is, also for root, who would otherwise pass every check.
        if (fileName.empty() ||
            (exists && (!S_ISREG(target.st_mode) || (target.st_mode & 0222) == 0 || ::access(fileName.c_str(), W_OK) != 0)))
            throw EFCreateError(fileName);
        save_ = std::make_unique<QSaveFile>(QFile::decodeName(QByteArray::fromStdString(fileName)));
        save_->setDirectWriteFallback(false);
        if (!save_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            save_.reset();
            throw EFCreateError(fileName);
        }
        // QSaveFile keeps the mode; the owner is kept where we may set it (as root), else ours.
        if (exists)
            (void)::fchown(save_->handle(), target.st_uid, target.st_gid);
        return;
    }

    // Non-blocking, so that a FIFO or a device cannot hang the window before we refuse it.
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throw EFOpenError(fileName);
    struct stat st {};
    const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    // Others may read the file while we do, but a writer holding it exclusively keeps us out.
    // Only a lock held elsewhere refuses: a file system without locks is still readable.
    const bool locked = (mode & fmShareDenyWrite) && ::flock(fd_, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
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
    // An uncommitted QSaveFile removes its temporary when destroyed.
}

std::string TFileStream::ReadToEnd()
{
    if (fd_ < 0)
        throw EReadError();
    struct stat st {};
    std::size_t want = 0;
    if (::fstat(fd_, &st) == 0 && st.st_size > 0)
        want = static_cast<std::size_t>(st.st_size);
    std::string bytes;
    // One byte over the size, so that a file that grew is still read to its end.
    ReserveHuge(bytes, want + 1);
    bytes.resize(want + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd_, bytes.data() + have, bytes.size() - have);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError();
        }
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

void TFileStream::WriteBuffer(std::string_view bytes)
{
    if (!save_)
        throw EWriteError();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const qint64 n = save_->write(bytes.data() + done, static_cast<qint64>(bytes.size() - done));
        if (n <= 0) {
            save_->cancelWriting();
            throw EWriteError();
        }
        done += static_cast<std::size_t>(n);
    }
    // Start writing these bytes out now, while the caller prepares the next ones, so that the
    // sync before the commit has less left to wait for. Only a hint: the sync reports failures.
    if (save_->flush()) {
        const auto size = static_cast<off_t>(bytes.size());
        ::sync_file_range(save_->handle(), static_cast<off_t>(save_->pos()) - size, size, SYNC_FILE_RANGE_WRITE);
    }
}

void TFileStream::Commit()
{
    if (!save_)
        throw EWriteError();
    // QSaveFile syncs before the rename but ignores a failed sync; such a file must not replace
    // the old one.
    if (::fsync(save_->handle()) != 0) {
        save_->cancelWriting();
        save_.reset();
        throw EWriteError();
    }
    if (!save_->commit())
        throw EWriteError();
    SyncFolderOf(save_->fileName());
    save_.reset();
}
