# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

"""What the AT-SPI scripts share: the bus's event loop and a walk of the tree as a reader sees it."""
import time

import pyatspi
from gi.repository import GLib


def pump(seconds, until=lambda: False):
    """Runs the event loop for at most `seconds`, less once `until` holds; gives `until`'s value."""
    deadline = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while True:
        while context.pending():
            context.iteration(False)
        try:
            done = until()
        except Exception:  # an object that went away mid-query: ask again
            done = False
        if done or time.monotonic() > deadline:
            return done
        time.sleep(0.02)


def find(root, role, name=None):
    """The first object under `root`, depth first, of `role` (and `name`); lists' items are not walked."""
    stack = [root]
    while stack:
        obj = stack.pop()
        if obj is None:
            continue
        if obj.getRole() == role and (name is None or obj.name == name):
            return obj
        if obj.getRole() != pyatspi.ROLE_TABLE:
            stack.extend(reversed([obj.getChildAtIndex(i) for i in range(obj.childCount)]))
    return None


def window_named(app, title):
    """The window of `app` (None: none) whose name is `title`, or None."""
    for i in range(app.childCount if app is not None else 0):
        w = app.getChildAtIndex(i)
        if w is not None and w.name == title:
            return w
    return None
