// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Locks that only a writer can take. Anyone who can read a file can lock it for reading (or
// flock it), so no such lock may keep its owner from loading or saving it: a file written in
// place is excluded by an OFD write lock, which needs a descriptor open for writing, and a load
// is refused only where such a lock (ours, or any program's POSIX or OFD write lock) is held.
// flock is never taken or heeded. Dropped when the descriptor is closed.

// For a file about to be written in place, on a descriptor open for writing: false only when a
// writer holds it. Where readers' locks keep the write lock out, the file is written without it
// (no reader may stop a save); a file system without locks is used unlocked.
bool LockForWriting(int fd) noexcept;

// Whether a writer holds a lock on any part of the file.
bool HeldByWriter(int fd) noexcept;
