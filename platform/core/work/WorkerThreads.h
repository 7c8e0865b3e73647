// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The sort and the filling of the lists run on TBB's worker threads. A worker that cannot be
// had in the middle of that work (its stack needs address space that a limit may no longer
// leave) would stop it, so all of them are started early, while there is room; TBB keeps them.
// False when one could not start.
bool StartParallelWorkers() noexcept;

// How many threads StartParallelWorkers starts besides the calling one.
int ParallelWorkerCount() noexcept;
