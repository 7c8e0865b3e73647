// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/save/TFileSaver.h"

#include "platform/core/save/FileAttributes.h"
#include "platform/core/save/FileLocks.h"
#include "platform/core/save/SavePath.h"
#include "platform/core/save/SaveSignals.h"
#include "platform/core/save/SaveTemporary.h"
#include "platform/core/work/Exceptions.h"
#include "platform/core/work/TWork.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A file-size limit must fail the write, not kill the program with its unsaved lists.
void IgnoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

void CheckGoingOn()
{
    Work::CheckCancel();
    if (SaveSignals::EndingPending())
        throw EAbort();
}

void CloseFd(int& fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

void TFileSaver::EndAtExit() noexcept
{
    if (committed_ || ended_)
        return;
    ended_ = true;
    if (!Undo())
        std::fprintf(stderr, "%s\n", EWriteError(oldBytes_.Path()).what());
}

// Only the save that holds the ending signals tells their handler what to remove.
void TFileSaver::ArmTemporary()
{
    if (guardsSignals_)
        SaveSignals::ArmCleanup(folderFd_, tempName_);
}

void TFileSaver::DisarmTemporary() noexcept
{
    if (guardsSignals_)
        SaveSignals::DisarmCleanup();
}

TFileSaver::TFileSaver(const std::string& fileName) : fileName_(fileName)
{
    IgnoreFileSizeSignal();
    TSavePath path;
    if (fileName.empty() || !ResolveSavePath(fileName, path))
        throw EFCreateError(fileName);
    folderFd_ = path.folderFd;
    folder_ = std::move(path.folder);
    base_ = std::move(path.base);
    const std::lock_guard lock(StepMutex());
    Enlist();
    guardsSignals_ = SaveSignals::Hold();
    try {
        Open();
    } catch (...) {
        const bool restored = Undo();
        Unlist();
        if (guardsSignals_)
            SaveSignals::Release();
        if (!restored)
            throw EWriteError(oldBytes_.Path());
        throw;
    }
}

TFileSaver::~TFileSaver()
{
    const std::lock_guard lock(StepMutex());
    if (!committed_)
        (void)Undo();
    CloseAll();
    Unlist();
    if (guardsSignals_)
        SaveSignals::Release();
}

void TFileSaver::Open()
{
    OpenFolder();
    struct stat target {};
    if (::fstatat(folderFd_, base_.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || appendOnly_ || !OpenTemporary())
            throw EFCreateError(fileName_);
        if (widen_)
            finalMode_ = NewFileMode(folderFd_);
        return;
    }
    bool readable = false;
    targetFd_ = OpenSaveTarget(folderFd_, base_, target, readable);
    if (targetFd_ < 0)
        throw EFCreateError(fileName_);

    struct stat folder {};
    struct stat opened {};
    const bool renamable = !appendOnly_ && ::fstat(targetFd_, &opened) == 0 && opened.st_nlink == 1 &&
                           ::fstat(folderFd_, &folder) == 0 && folder.st_dev == opened.st_dev &&
                           OnTheFoldersMount(folderFd_, targetFd_);
    if (renamable && OpenTemporary() && TemporaryCanBecomeTarget()) {
        // A rename harms no reader, nor a writer of the old file: neither is asked.
        CloseFd(targetFd_);
        return;
    }
    // Not a file that can be everything the old one was: the old one is written in place, and
    // stays locked until it is done.
    if (!tempName_.empty())
        ::unlinkat(folderFd_, tempName_.c_str(), 0);
    DisarmTemporary();
    tempName_.clear();
    CloseFd(fd_);
    unnamed_ = false;
    widen_ = false;
    if (!readable || !LockForWriting(targetFd_))
        throw EFCreateError(fileName_);
    way_ = TWay::InPlace;
    fd_ = std::exchange(targetFd_, -1);
    if (guardsSignals_)
        SaveSignals::DeferEnding();
    KeepOldBytes();
}

void TFileSaver::OpenFolder()
{
    const int folderFd = ::openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder we may enter and write but not list still takes the file, by the O_PATH descriptor.
    if (folderFd < 0 && errno != EACCES)
        throw EFCreateError(fileName_);
    if (folderFd >= 0) {
        ::close(folderFd_);
        folderFd_ = folderFd;
        folderSyncable_ = true;
        appendOnly_ = AppendOnly(folderFd_);
    }
}

bool TFileSaver::OpenTemporary()
{
    fd_ = ::OpenTemporary(folderFd_, tempName_);
    if (fd_ < 0)
        return false;
    unnamed_ = tempName_.empty();
    widen_ = !unnamed_;
    if (widen_)
        ArmTemporary();
    return true;
}

bool TFileSaver::TemporaryCanBecomeTarget()
{
    mode_t mode = 0;
    if (!GiveAttributes(targetFd_, fd_, mode))
        return false;
    finalMode_ = mode;
    // The ACL's mask follows the mode: closed now, its entries come back with the mode.
    return !widen_ || ::fchmod(fd_, 0600) == 0;
}

// Synced before the file is touched. Then the file is cut to nothing, ready for the new bytes.
void TFileSaver::KeepOldBytes()
{
    switch (oldBytes_.Keep(fd_, folderFd_, folder_, !appendOnly_, CheckGoingOn)) {
    case TOldBytes::TKept::Yes:
        break;
    case TOldBytes::TKept::NowhereToKeepThem:
    case TOldBytes::TKept::NoGuard:
        throw EFCreateError(fileName_);
    case TOldBytes::TKept::NotAllWritten:
        throw EWriteError();
    }
    oldBytes_.Touching();
    touched_ = true;
    if (::ftruncate(fd_, 0) != 0)
        throw EWriteError();
}

template <class F>
void TFileSaver::Guarded(F&& step)
{
    const std::lock_guard lock(StepMutex());
    if (ended_)
        throw EAbort();
    if (committed_ || fd_ < 0)
        throw EWriteError();
    try {
        step();
    } catch (...) {
        if (!Undo())
            throw EWriteError(oldBytes_.Path());
        throw;
    }
}

void TFileSaver::WriteBuffer(std::string_view bytes)
{
    Guarded([&] { Write(bytes); });
}

void TFileSaver::Write(std::string_view bytes)
{
    CheckGoingOn();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EWriteError();
        done += static_cast<std::size_t>(n);
    }
    // Start writing these bytes out now, while the caller prepares the next ones, so that the
    // sync before the commit has less left to wait for. Only a hint: the sync reports failures.
    ::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
    written_ += bytes.size();
}

void TFileSaver::Commit()
{
    Guarded([&] { Finish(); });
}

void TFileSaver::Finish()
{
    CheckGoingOn();
    // The last point a cancel is taken, with one that came just now; the window says so from here.
    Work::EndCancellable();
    if (Work::CancelRequested())
        throw EAbort();
    struct stat mine {};
    if (widen_ && (::fchmod(fd_, finalMode_) != 0 || ::fstat(fd_, &mine) != 0 || (mine.st_mode & 07777) != finalMode_))
        throw EWriteError();
    if (::fsync(fd_) != 0)
        throw EWriteError();
    if (way_ == TWay::InPlace) {
        committed_ = true;
        oldBytes_.Drop(true);
        CloseAll();
        return;
    }
    if (unnamed_) {
        if (!NameTemporary(fd_, folderFd_, tempName_))
            throw EWriteError();
        ArmTemporary();
    }
    if (::renameat(folderFd_, tempName_.c_str(), folderFd_, base_.c_str()) != 0)
        throw EWriteError();
    DisarmTemporary();
    tempName_.clear();
    committed_ = true;
    // The rename is only durable once the folder is on disk too; the new file is in place
    // already, so a folder that cannot be synced changes nothing for it.
    if (folderSyncable_)
        (void)::fsync(folderFd_);
    CloseAll();
}

bool TFileSaver::Undo() noexcept
{
    bool restored = true;
    if (way_ == TWay::Replace) {
        if (!tempName_.empty() && folderFd_ >= 0)
            ::unlinkat(folderFd_, tempName_.c_str(), 0);
        tempName_.clear();
    } else if (touched_ && fd_ >= 0) {
        restored = oldBytes_.PutBack(fd_);
        touched_ = !restored;
    }
    DisarmTemporary();
    // A copy whose bytes could not be put back stays for the user.
    oldBytes_.Drop(restored);
    CloseAll();
    return restored;
}

void TFileSaver::CloseAll() noexcept
{
    oldBytes_.EndGuard();
    CloseFd(fd_);
    CloseFd(targetFd_);
    oldBytes_.Close();
    CloseFd(folderFd_);
}
