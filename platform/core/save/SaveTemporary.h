// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The new file of a save by rename, and the names of temporaries and copies.
//
// They are named ".kv" and six random letters or digits: short and always the same length, so
// that any name the folder takes can be saved over. They are made O_EXCL, so never under a
// leftover's name; a name taken already is tried again, this many times in all.
#include <cstddef>
#include <string>

inline constexpr std::size_t TemporaryNameLength = 9;
inline constexpr int NameAttempts = 100;
// Throws only std::bad_alloc, or std::system_error where the kernel gives no random bytes and
// std::random_device none either.
std::string RandomTemporaryName();

// A new file in the folder for the new bytes, open for writing: unnamed where the file system has
// such files (`name` left empty), else named in `name` and its owner's alone (0600), to be
// widened to what the file will be only once it holds all the new bytes. -1 where the folder
// takes no new file. Throws as RandomTemporaryName does.
int OpenTemporary(int folderFd, std::string& name);

// Gives an unnamed temporary a name in its folder, for the rename; false if it can have none.
// Throws as RandomTemporaryName does.
bool NameTemporary(int fd, int folderFd, std::string& name);

// For tests: act as on a file system without unnamed temporary files.
void SetUnnamedTemporariesAllowed(bool allowed) noexcept;
