#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The Wayland half of kverlin-display-dies.sh: the program on Qt's wayland platform under a
# headless weston, which has no input devices, so the window is driven through the AT-SPI bus
# (run inside tests/atspi/atspi-session.sh). Weston is killed the moment the program opens the
# file to save; the program ends, and the file holds all its old bytes or all the new ones, with
# nothing left beside it. Once written in place (two links), once replaced by a rename.
# Usage: display-dies-wayland.py PROGRAM WORKDIR   (WORKDIR/lines.txt: lines of CR LF)
import fcntl
import os
import shutil
import subprocess
import sys
import threading
import time

import pyatspi

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'atspi'))
sys.path.insert(0, here)
import atspi_tree  # noqa: E402
from atspi_tree import find, pump  # noqa: E402
from folder_watch import FolderWatch  # noqa: E402

TITLE = "Кверлин v1.0 - Home Edition"
program, work = sys.argv[1], sys.argv[2]
lines = os.path.join(work, "lines.txt")
target = os.path.join(work, "target")
run = os.path.join(work, "wayland")
log_path = os.path.join(work, "app.log")


def fail(what):
    print(f"FAIL: on Wayland: {what}", file=sys.stderr)
    if os.path.exists(log_path):
        with open(log_path, errors="replace") as f:
            for line in f:
                print("  program:", line.rstrip(), file=sys.stderr)
    sys.exit(1)



def activity(pid):
    """How often the process's threads have been switched to; None while one runs or waits."""
    switches = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return None
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    key, _, value = line.partition(":")
                    if key == "State" and value.split()[0] in ("R", "D"):
                        return None
                    if key.endswith("ctxt_switches"):
                        switches += int(value)
        except FileNotFoundError:
            return None
    return switches


def settled(pid):
    """The process is asleep and none of its threads woke for a fifth of a second: the command
    it ran has ended. Time used is no measure: a process that waits for a processor uses none."""
    before = activity(pid)
    time.sleep(0.2)
    return before is not None and activity(pid) == before


def window_named(title):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == process.pid:
            return atspi_tree.window_named(app, title)
    return None



def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("Press") if "Press" in names else 0)


def answer(title, button, path):
    """Types `path` into the name field of the dialog `title` and presses its `button`."""
    if not pump(20, lambda: window_named(title) is not None):
        fail(f"no dialog {title!r}")
    dialog = window_named(title)
    # By its label: without a seat no window is active, so no field has the focus.
    field = find(dialog, pyatspi.ROLE_TEXT, "File name:")
    if field is None or not field.getState().contains(pyatspi.STATE_EDITABLE):
        fail(f"no name field in {title!r}")
    field.queryEditableText().setTextContents(path)
    press(find(dialog, pyatspi.ROLE_PUSH_BUTTON, button))


os.makedirs(run, mode=0o700, exist_ok=True)
env = {k: v for k, v in os.environ.items()
       if k not in ("DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME")}
# Qt 6.4's Wayland input method asks the compositor's seat for the text cursor's direction and
# crashes where there is none, as in a headless weston; the compose one asks nothing.
env.update(QT_IM_MODULE="compose", QT_QPA_PLATFORM="wayland", XDG_RUNTIME_DIR=run, LC_ALL="C.UTF-8",
           HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "home", ".config"))
with open(lines, "rb") as f:
    count = f.read().count(b"\r\n")
process = weston = None
try:
    for way in ("in place", "by rename"):
        shutil.rmtree(target, ignore_errors=True)
        os.mkdir(target)
        other = os.path.join(work, "other-name.txt")
        if os.path.exists(other):
            os.unlink(other)
        # A socket of its own each time: a killed weston leaves its socket behind.
        name = "kverlin-dies-" + way.replace(" ", "-")
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", f"--socket={name}", "--idle-time=0"],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not pump(10, lambda: os.path.exists(os.path.join(run, name))):
            fail("weston did not start")
        with open(log_path, "w") as log:
            process = subprocess.Popen([program], cwd=work, env=dict(env, WAYLAND_DISPLAY=name), stdout=log,
                                       stderr=subprocess.STDOUT)
        if not pump(20, lambda: window_named(TITLE) is not None):
            fail(f"no window {TITLE!r} on the AT-SPI bus")
        window = window_named(TITLE)
        original = find(window, pyatspi.ROLE_TABLE, "Оригинальный текст:")
        alphabetical = find(window, pyatspi.ROLE_TABLE, "Текст по алфавиту:")
        press(find(window, pyatspi.ROLE_PUSH_BUTTON, "Загрузить"))
        answer("Open", "Open", lines)
        if not pump(60, lambda: original.queryTable().nRows == count and settled(process.pid)):
            fail(f"the load did not end with {count} lines")
        press(find(window, pyatspi.ROLE_PUSH_BUTTON, "Копировать по алфавиту"))
        if not pump(120, lambda: alphabetical.queryTable().nRows == count and settled(process.pid)):
            fail(f"\">>\" did not end with {count} lines")

        out = os.path.join(target, "out.txt")
        shutil.copyfile(lines, out)
        if way == "in place":
            os.link(out, other)
        # Weston goes the moment the save opens the file, from a thread of its own, as the
        # save may be done before answer() returns.
        watch, killed = FolderWatch(target), []
        watcher = threading.Thread(target=lambda: killed.append(watch.kill_when_held(process.pid, weston.pid)),
                                   daemon=True)
        watcher.start()
        press(find(window, pyatspi.ROLE_PUSH_BUTTON, "Сохранить"))
        answer("Save As", "Save", out)
        watcher.join()
        if killed != [0]:
            fail(f"{way}: the program ended before its save opened the file" if killed == [3] else
                 f"{way}: the save never opened the file")
        weston.wait()
        try:
            process.wait(60)
        except subprocess.TimeoutExpired:
            fail(f"{way}: the program did not end after its compositor went")
        process = None
        # A helper that puts old bytes back may still hold the file: its lock says when it is done.
        with open(out, "rb") as f:
            deadline = time.monotonic() + 60
            while True:
                try:
                    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    break
                except BlockingIOError:
                    if time.monotonic() > deadline:
                        fail(f"{way}: the file stayed locked")
                    time.sleep(0.05)
        left = sorted(os.listdir(target))
        if left != ["out.txt"]:
            fail(f"{way}: left beside the file: {left}")
        with open(lines, "rb") as f:
            old = f.read()
        with open(out, "rb") as f:
            got = f.read()
        if got == old:
            outcome = "the old bytes"
        elif len(got) == len(old) and sorted(got.split(b"\r\n")) == sorted(old.split(b"\r\n")):
            outcome = "all the new bytes"
        else:
            fail(f"{way}: the file is cut or mixed: {len(got)} of {len(old)} bytes")
        print(f"compositor died during a save {way}: the file holds {outcome}")
finally:
    for p in (process, weston):
        if p is not None and p.poll() is None:
            p.kill()
            p.wait()
