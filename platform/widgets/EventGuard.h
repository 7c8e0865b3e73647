// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The one guard every handler the program gives Qt runs under: whatever it throws is reported
// and goes no further, since an exception must not unwind through Qt. The components fire
// their events through it, below the application that shows the failures; the application
// names itself as the reporter when it is made.
#include <functional>

// Runs `f`; a failure goes to the reporter, or to standard error while there is none.
void RunGuarded(const std::function<void()>& f) noexcept;

// Called inside the catch block of a failure. Null: standard error.
using TFailureReporter = void (*)() noexcept;
void SetFailureReporter(TFailureReporter reporter) noexcept;
