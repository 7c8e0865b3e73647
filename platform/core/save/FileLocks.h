// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Loads take a shared lock on their file, saves an exclusive one, so that a load never reads a
// file half-written in place and two saves never write one file at once. Both kinds of lock
// Linux has are taken (flock, and a POSIX record lock owned by the open file), so a program
// that holds either kind keeps us out. Dropped when the descriptor is closed.
//
// False only when someone else holds the file; a file system without locks is used unlocked.
bool LockWholeFile(int fd, bool exclusive) noexcept;
