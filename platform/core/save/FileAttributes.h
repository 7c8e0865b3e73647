// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What a file is besides its bytes, as a save copies it from the file it replaces to the new one:
// owner, group, mode (with its set-ID bits), ACL and extended attributes; and the mode a new file
// gets where there was none.
#include <sys/types.h>

// Gives `to` everything `from` is besides its bytes, owner and group first, since a change of
// owner clears the set-ID bits the mode then sets; `mode` is then `from`'s mode (07777). False
// unless `to` is then exactly `from` in all of them: also where the kernel silently dropped a
// set-group-ID bit it would not let us set. Throws only std::bad_alloc.
bool GiveAttributes(int from, int to, mode_t& mode);

// The mode a file made with 0666 in the folder gets: from the folder's default ACL where it has
// one, else 0666 less the umask. Never fails.
mode_t NewFileMode(int folderFd) noexcept;
