#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

"""reader-listener.py: listens on the AT-SPI bus as a screen reader does until stopped: takes every
focus, window and object event, and on each list's new count reads the count and the last item,
as a reader announcing a result would. Prints what it took to stderr when stopped (SIGTERM)."""
import signal
import sys

import pyatspi
from gi.repository import GLib

seen = {}
reads = 0


def on_event(event):
    global reads
    seen[event.type] = seen.get(event.type, 0) + 1
    if event.type.startswith("object:property-change:accessible-description"):
        try:  # the program may have ended by now
            source = event.source
            if source.getRole() == pyatspi.ROLE_TABLE and source.childCount:
                source.getChildAtIndex(source.childCount - 1).name
                reads += 1
        except Exception:
            pass


def stop(*_):
    print(f"reader: events {seen}; {reads} counts read", file=sys.stderr)
    GLib.MainLoop().quit()
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)
pyatspi.Registry.registerEventListener(on_event, "object:", "focus:", "window:")
pyatspi.Registry.start()
