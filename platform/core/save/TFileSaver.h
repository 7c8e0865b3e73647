// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Saving a whole file so that a failure, a cancel or any ending of the program never costs the
// old bytes.
//
// The name is used as the bytes it is, and goes where the kernel's own following of its links
// leads (SavePath.h); a symlink stays a link. The new bytes replace the file by a rename when the
// new file (SaveTemporary.h) can be everything the old one was: the folder takes a new file and
// renames, the old one has one link on the folder's mount, and its owner, group, mode, ACL and
// extended attributes can all be given to the new one (FileAttributes.h); no lock is asked for
// or taken. A named temporary is its owner's alone until the commit. Otherwise the file is
// written in place, under a writer's lock (FileLocks.h), after a synced copy of its old bytes
// (ByteCopy.h), which are written back on any failure, on an ending signal (SaveSignals.h), at
// exit() (SaveExit.h), and by a helper process if the program ends without a word; without that
// process the file is not written.
//
// Temporaries and copies are named ".kv" and six random characters, beside the file, or for a
// copy whose folder takes no new file, in $XDG_CACHE_HOME/kverlin (~/.cache/kverlin).
#include "platform/core/save/ByteCopy.h"
#include "platform/core/save/SaveExit.h"

#include <cstdint>
#include <string>
#include <string_view>

class TFileSaver : private TExitWatched {
public:
    // EFCreateError with the name exactly as passed when the file cannot be written at all (also
    // where the kernel would refuse `>`, or a file to be written in place is held by a writer's
    // lock or has no helper process to guard it); EWriteError
    // or EAbort while the old bytes are copied.
    explicit TFileSaver(const std::string& fileName);
    // Without a successful Commit() the file is as it was and no temporary is left.
    ~TFileSaver();
    TFileSaver(const TFileSaver&) = delete;
    TFileSaver& operator=(const TFileSaver&) = delete;

    // EWriteError unless every byte was written; EAbort on a cancel. Either way the file is as
    // it was, unless even writing the old bytes back failed: the message then says where they are.
    void WriteBuffer(std::string_view bytes);
    // Makes the new bytes the file's, durably; fails as WriteBuffer does.
    void Commit();

private:
    enum class TWay { Replace, InPlace };

    void Open();
    void OpenFolder();
    bool OpenTemporary();
    bool TemporaryCanBecomeTarget();
    void KeepOldBytes();
    void Write(std::string_view bytes);
    void Finish();
    template <class F> void Guarded(F&& step);
    // Puts everything back; false if the old bytes could not be written back.
    bool Undo() noexcept;
    void CloseAll() noexcept;
    void ArmTemporary();
    void DisarmTemporary() noexcept;
    void EndAtExit() noexcept override;

    std::string fileName_;
    std::string folder_;     // the folder of the file the name leads to
    std::string base_;       // and its name there
    int folderFd_ = -1;
    bool folderSyncable_ = false;
    bool appendOnly_ = false;
    int targetFd_ = -1;      // the old file, until the way is chosen
    TWay way_ = TWay::Replace;
    int fd_ = -1;            // the file the bytes go to: the temporary, or the target in place
    bool unnamed_ = false;   // the temporary has no name yet
    std::string tempName_;   // its name in the folder once it has one
    bool widen_ = false;     // a named temporary, its owner's alone until the commit gives it
    unsigned finalMode_ = 0; // this mode
    TOldBytes oldBytes_;     // on the in-place way
    bool touched_ = false;   // the target in place no longer holds its old bytes
    std::uint64_t written_ = 0;
    bool committed_ = false;
    bool guardsSignals_ = false;
    bool ended_ = false;     // put back by the program's end
};
