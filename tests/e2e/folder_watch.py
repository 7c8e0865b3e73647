#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

"""folder_watch.py APP VICTIM FOLDER READY: kills process VICTIM (the display) the moment
process APP holds a file in FOLDER open, as a save begins. Touches READY once it watches, so
the save is started only then: on a busy machine a save is quicker than a Python's start.
Status 0 when it killed, 3 when APP ended first, 1 after two minutes without either.

It waits on the folder's opens (inotify), not in a busy loop that would take a processor from
the program on a small machine; a look at the program's descriptors now and then also catches
a file whose open the folder did not see."""
import ctypes
import os
import select
import signal
import sys
import time

IN_OPEN, IN_CREATE = 0x20, 0x100


class FolderWatch:
    def __init__(self, folder):
        self.folder = folder
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, folder.encode(), IN_OPEN | IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), "inotify on " + folder)

    def holds(self, pid):
        """Whether process `pid` has a file in the folder open; OSError once it has ended."""
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(self.folder + "/"):
                    return True
            except OSError:
                pass
        return False

    def kill_when_held(self, app, victim, seconds=120):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            select.select([self.fd], [], [], 0.05)
            try:
                os.read(self.fd, 65536)
            except BlockingIOError:
                pass
            try:
                if self.holds(app):
                    os.kill(victim, signal.SIGKILL)
                    return 0
            except OSError:
                return 3
        return 1


if __name__ == "__main__":
    app, victim, folder, ready = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    watch = FolderWatch(folder)
    open(ready, "w").close()
    sys.exit(watch.kill_when_held(app, victim))
