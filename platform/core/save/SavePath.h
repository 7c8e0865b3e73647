// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Where a save's name leads, what its folder allows, and where a copy of old bytes goes whose
// folder takes no new file. The kernel follows every link, with its own rules for links and
// files in shared sticky folders (fs.protected_symlinks, fs.protected_regular), so a save goes
// nowhere a shell's `>` would not: a link it would not follow, or one that leads to nothing it
// could open, is not followed here either.
#include <string>
#include <sys/stat.h>

struct TSavePath {
    int folderFd = -1;   // O_PATH: the folder the file is, or will be, in
    std::string folder;  // its path, for messages
    std::string base;    // the file's name there
};

// False for a name the kernel would not follow to a file: a loop, a chain too long, a link the
// kernel refuses to follow, a missing folder, a name it refuses. Never throws but std::bad_alloc.
bool ResolveSavePath(const std::string& name, TSavePath& path);

// The file the name's last part names in the folder, where `seen` was found, opened as a shell's
// `>` would open it: the kernel applies fs.protected_regular, and refuses what it would refuse
// there. Only a regular file with a write permission bit is opened, for root too, who would
// otherwise pass every check; it is not locked. `readable` says whether it could be opened for
// reading as well. -1 where any of that fails. Never throws.
int OpenSaveTarget(int folderFd, const std::string& base, const struct stat& seen, bool& readable) noexcept;

// The user's folder for copies of old bytes whose own folder takes no new file,
// $XDG_CACHE_HOME/kverlin (~/.cache/kverlin), made if need be, and closed to others (0700) if
// it was open to them; its path in `path`. -1 if there is none, or if it is a link or not the
// user's own. Never throws but std::bad_alloc.
int OpenCacheFolder(std::string& path);

// False for a file mounted over its name (a bind mount from the same file system), which cannot
// be renamed over. True where the kernel cannot tell.
bool OnTheFoldersMount(int folderFd, int fileFd) noexcept;

// True for a folder that only takes new names (chattr +a), which would keep a temporary for ever.
bool AppendOnly(int folderFd) noexcept;
