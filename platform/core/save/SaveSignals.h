// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The signals that would end the program while a save runs. A save holds them: a signal then
// removes the save's temporary before the program ends by it, or, while a file is written in
// place, waits until the save has put the old bytes back (the save sees EndingPending()).
//
// Every signal whose default action ends the program is held, except those a fault of the
// program itself raises (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT): after one
// of those nothing more can be trusted to run. A signal the program handles or ignores is its own.
#include <string>

namespace SaveSignals {
// False if another save holds them. Never fails otherwise: a signal whose action cannot be
// taken is left as it was.
bool Hold() noexcept;
// Gives them back; a signal that was made to wait ends the program now.
void Release() noexcept;

// The temporary an ending signal removes, in that folder: a name no longer than a temporary's
// (TemporaryNameLength, SaveTemporary.h).
void ArmCleanup(int folderFd, const std::string& name) noexcept;
void DisarmCleanup() noexcept;

// From now on an ending signal waits for Release().
void DeferEnding() noexcept;
bool EndingPending() noexcept;

// Async-signal-safe: every one of them ignored, for a process that must outlive them.
void IgnoreAll() noexcept;
}  // namespace SaveSignals
