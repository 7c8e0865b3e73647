// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/save/SaveExit.h"

#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace {

// The process's saves, for its end: one list, owned here, read and changed only with the mutex
// held. Nothing to construct or destroy, so it is whole whenever exit() comes.
struct TWatched {
    std::mutex stepMutex;
    TExitWatched* first = nullptr;
};

constinit TWatched watched;

}  // namespace

TExitWatched::TExitWatched()
{
    static std::once_flag exitWatched;
    std::call_once(exitWatched, [] { std::atexit(EndAllAtExit); });
}

std::mutex& TExitWatched::StepMutex() noexcept
{
    return watched.stepMutex;
}

void TExitWatched::Enlist() noexcept
{
    process_ = ::getpid();
    next_ = std::exchange(watched.first, this);
}

void TExitWatched::Unlist() noexcept
{
    for (TExitWatched** at = &watched.first; *at; at = &(*at)->next_) {
        if (*at == this) {
            *at = next_;
            break;
        }
    }
}

void TExitWatched::EndAllAtExit() noexcept
{
    const std::lock_guard lock(watched.stepMutex);
    for (TExitWatched* save = watched.first; save; save = save->next_) {
        if (save->process_ == ::getpid())
            save->EndAtExit();
    }
}
