// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/EventGuard.h"

#include "platform/core/work/Exceptions.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {
// Stays null until SetFailureReporter sets it; while it is null, failures go to standard error.
TFailureReporter Reporter = nullptr;
}  // namespace

void SetFailureReporter(TFailureReporter reporter) noexcept
{
    Reporter = reporter;
}

void RunGuarded(const std::function<void()>& f) noexcept
{
    try {
        f();
    } catch (...) {
        // Once a reporter is set it takes every failure. Standard error gets a failure only while
        // none is set, and only when CurrentFailureText gives a text.
        if (Reporter) {
            Reporter();
        } else if (const std::optional<std::string> text = CurrentFailureText()) {
            std::fprintf(stderr, "%s\n", text->c_str());
            // Flushed at once, so the line is out before whatever follows.
            std::fflush(stderr);
        }
    }
}
