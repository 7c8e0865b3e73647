// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/core/save/SaveSignals.h"

#include "platform/core/save/SaveTemporary.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int FixedEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                      SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
// The fixed ones and every real-time signal the C library leaves to programs.
constexpr int MaxSignals = 64;

// Everything the guard knows. Signal actions belong to the process, so there is one guard, and the
// save that Hold() lets in owns it until Release(). The handler reads and writes only the
// volatile sig_atomic_t fields and the name; the name is written only while cleanupArmed is 0.
struct TGuard {
    // Listed once, before any handler is installed, and never changed after.
    int signals[MaxSignals] = {};
    int signalCount = 0;
    bool handlerInstalled[MaxSignals] = {};

    std::atomic<bool> held{false};
    // The temporary an ending signal removes: the name in that folder.
    volatile sig_atomic_t cleanupArmed = 0;
    volatile sig_atomic_t cleanupFolderFd = -1;
    char cleanupName[16] = {};
    // While a file is written in place: the first ending signal waits here for Release().
    volatile sig_atomic_t deferEnding = 0;
    volatile sig_atomic_t pendingSignal = 0;
};

static_assert(sizeof TGuard::cleanupName > TemporaryNameLength, "a temporary's name and its end fit");

// No constructor runs for it: a signal finds it whole however early it comes.
constinit TGuard guard;

void ListEndingSignals()
{
    if (guard.signalCount > 0)
        return;
    for (const int s : FixedEndingSignals)
        guard.signals[guard.signalCount++] = s;
    for (int s = SIGRTMIN; s <= SIGRTMAX && guard.signalCount < MaxSignals; ++s)
        guard.signals[guard.signalCount++] = s;
}

void EndBy(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
}

extern "C" void OnEndingSignal(int signal)
{
    const int savedErrno = errno;
    if (guard.deferEnding && !guard.pendingSignal) {
        guard.pendingSignal = signal;
    } else {
        if (guard.cleanupArmed)
            ::unlinkat(guard.cleanupFolderFd, guard.cleanupName, 0);
        // Blocked while this runs; the default action ends the program once it returns.
        EndBy(signal);
    }
    errno = savedErrno;
}

}  // namespace

namespace SaveSignals {

// Only the signals whose action is still the default are taken.
bool Hold() noexcept
{
    if (guard.held.exchange(true))
        return false;
    ListEndingSignals();
    guard.pendingSignal = 0;
    guard.deferEnding = 0;
    DisarmCleanup();
    struct sigaction handler {};
    handler.sa_handler = OnEndingSignal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (int i = 0; i < guard.signalCount; ++i)
        sigaddset(&handler.sa_mask, guard.signals[i]);
    for (int i = 0; i < guard.signalCount; ++i) {
        struct sigaction previous {};
        guard.handlerInstalled[i] = ::sigaction(guard.signals[i], nullptr, &previous) == 0 &&
                                    !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL &&
                                    ::sigaction(guard.signals[i], &handler, nullptr) == 0;
    }
    return true;
}

void Release() noexcept
{
    DisarmCleanup();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int i = 0; i < guard.signalCount; ++i) {
        if (guard.handlerInstalled[i])
            ::sigaction(guard.signals[i], &byDefault, nullptr);
        guard.handlerInstalled[i] = false;
    }
    guard.deferEnding = 0;
    const int signal = guard.pendingSignal;
    guard.pendingSignal = 0;
    guard.held.store(false);
    if (signal)
        ::raise(signal);
}

void ArmCleanup(int folderFd, const std::string& name) noexcept
{
    guard.cleanupArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(guard.cleanupName, name.c_str(), name.size() + 1);
    guard.cleanupFolderFd = folderFd;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guard.cleanupArmed = 1;
}

void DisarmCleanup() noexcept
{
    guard.cleanupArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void DeferEnding() noexcept { guard.deferEnding = 1; }

bool EndingPending() noexcept { return guard.pendingSignal != 0; }

void IgnoreAll() noexcept
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < guard.signalCount; ++i)
        ::sigaction(guard.signals[i], &ignore, nullptr);
}

}  // namespace SaveSignals
