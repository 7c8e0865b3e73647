// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// An exit() while saves are under way (Qt's, when its display goes, or any other) must not cost a
// file: every step of every save holds StepMutex(), and so does the program's end, which waits for
// the step under way and then has every unfinished save of this process put back before the
// process goes, whichever thread was running it.
#include <mutex>

class TExitWatched {
public:
    static std::mutex& StepMutex() noexcept;

protected:
    // The first one has the program's end watched from then on; throws only std::system_error.
    TExitWatched();
    ~TExitWatched() = default;
    TExitWatched(const TExitWatched&) = delete;
    TExitWatched& operator=(const TExitWatched&) = delete;

    // Both with StepMutex() held. A forked child's exit is not the end of its parent's saves:
    // only the process that listed a save puts it back.
    void Enlist() noexcept;
    void Unlist() noexcept;

    // At exit(), with StepMutex() held, for every save still listed.
    virtual void EndAtExit() noexcept = 0;

private:
    static void EndAllAtExit() noexcept;

    int process_ = 0;
    TExitWatched* next_ = nullptr;
};
