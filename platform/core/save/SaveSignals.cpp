#include "platform/core/save/SaveSignals.h"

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
int endingSignals[MaxSignals];
int endingSignalCount = 0;
bool handlerInstalled[MaxSignals];

std::atomic<bool> held{false};
volatile sig_atomic_t cleanupArmed = 0;
volatile sig_atomic_t cleanupFolderFd = -1;
char cleanupName[16];
volatile sig_atomic_t deferEnding = 0;
volatile sig_atomic_t pendingSignal = 0;

void ListEndingSignals()
{
    if (endingSignalCount > 0)
        return;
    for (const int s : FixedEndingSignals)
        endingSignals[endingSignalCount++] = s;
    for (int s = SIGRTMIN; s <= SIGRTMAX && endingSignalCount < MaxSignals; ++s)
        endingSignals[endingSignalCount++] = s;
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
    if (deferEnding && !pendingSignal) {
        pendingSignal = signal;
    } else {
        if (cleanupArmed)
            ::unlinkat(cleanupFolderFd, cleanupName, 0);
        // Blocked while this runs; the default action ends the program once it returns.
        EndBy(signal);
    }
    errno = savedErrno;
}

}  // namespace

namespace SaveSignals {

// Only the signals whose action is still the default are taken.
bool Hold()
{
    if (held.exchange(true))
        return false;
    ListEndingSignals();
    pendingSignal = 0;
    deferEnding = 0;
    DisarmCleanup();
    struct sigaction handler {};
    handler.sa_handler = OnEndingSignal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (int i = 0; i < endingSignalCount; ++i)
        sigaddset(&handler.sa_mask, endingSignals[i]);
    for (int i = 0; i < endingSignalCount; ++i) {
        struct sigaction previous {};
        handlerInstalled[i] = ::sigaction(endingSignals[i], nullptr, &previous) == 0 &&
                              !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL &&
                              ::sigaction(endingSignals[i], &handler, nullptr) == 0;
    }
    return true;
}

void Release() noexcept
{
    DisarmCleanup();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int i = 0; i < endingSignalCount; ++i) {
        if (handlerInstalled[i])
            ::sigaction(endingSignals[i], &byDefault, nullptr);
        handlerInstalled[i] = false;
    }
    deferEnding = 0;
    const int signal = pendingSignal;
    pendingSignal = 0;
    held.store(false);
    if (signal)
        ::raise(signal);
}

void ArmCleanup(int folderFd, const std::string& name)
{
    cleanupArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(cleanupName, name.c_str(), name.size() + 1);
    cleanupFolderFd = folderFd;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    cleanupArmed = 1;
}

void DisarmCleanup() noexcept
{
    cleanupArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void DeferEnding() noexcept { deferEnding = 1; }

bool EndingPending() noexcept { return pendingSignal != 0; }

void IgnoreAll() noexcept
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < endingSignalCount; ++i)
        ::sigaction(endingSignals[i], &ignore, nullptr);
}

}  // namespace SaveSignals
