// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The copies of bytes a save makes: a file's old bytes aside before it is written in place, and
// back again on a failure, on a cancel, at the program's end, or by a helper process when the
// program ends in a way it cannot see.
#include <string>

// Copies from's bytes to the start of `to`, by the kernel where it can copy between the two, else
// through a buffer on the stack, so that writing old bytes back needs no memory that may not be
// there. False on a failure. `between`, unless null, is called before every piece of a few
// milliseconds and may throw to stop the copy; without it the copy makes only system calls, as a
// forked child of a program with threads must.
bool CopyBytes(int from, int to, void (*between)());

// The old bytes of one file written in place, kept in a synced copy until the file is done.
class TOldBytes {
public:
    TOldBytes() = default;
    ~TOldBytes() { Close(); }
    TOldBytes(const TOldBytes&) = delete;
    TOldBytes& operator=(const TOldBytes&) = delete;

    enum class TKept { Yes, NowhereToKeepThem, NoGuard, NotAllWritten };
    // Copies the bytes of `file` to a new copy in its folder (`folderFd`, whose path is `folder`),
    // or where the folder takes no new file or `besideTheFile` is false, in the user's cache
    // folder (SavePath.h), and syncs it. Whatever `between` throws stops it (see CopyBytes), with
    // the copy still kept; Drop() removes it. Else throws only as RandomTemporaryName does
    // (SaveTemporary.h).
    TKept Keep(int file, int folderFd, const std::string& folder, bool besideTheFile, void (*between)());
    // With the copy, from its first byte, Keep starts a process that outlives the program:
    // should the program end before EndGuard() in a way no handler of ours sees, it removes the
    // copy, once it has written the bytes back to the file if Touching() was called. It shares
    // the file's lock, so nobody else gets the file before it is whole. Without a process to be
    // had (a limit on processes), no copy is kept and Keep says NoGuard: the file must not be
    // written unguarded.
    // The file is about to be cut and written: from now on the helper puts the old bytes back.
    void Touching() noexcept;
    // Writes the bytes back over all of `file`, durably; false if that failed.
    bool PutBack(int file) const noexcept;
    // The copy is not needed any more: removed with `remove`, else left for the user, whom
    // Path() then names it to. Not kept from then on.
    void Drop(bool remove) noexcept;
    // The file is whole again, or the copy named in a message: the helper process can go. Waits
    // for it to end.
    void EndGuard() noexcept;
    // Ends the helper, closes the copy; what it holds stays where it is.
    void Close() noexcept;

    // The copy's path, kept after Drop() for a message.
    const std::string& Path() const noexcept { return path_; }

private:
    int fd_ = -1;
    int folderFd_ = -1;
    std::string name_;
    std::string path_;
    bool Guard(int file) noexcept;

    int guardPid_ = -1;  // the process that puts the old bytes back if we cannot
    int guardFd_ = -1;   // told here that it need not
};
