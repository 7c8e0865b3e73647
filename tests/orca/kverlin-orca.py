#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The program with a real screen reader: Orca on the session's display, keys typed as a user types
# them, and what Orca speaks read from its debug log. Checks that entering a list of 20,000 and of
# ten million lines is spoken at once, every time; that after every dialog and box the window
# speaks again on the next key; that an empty line, a command's end, its progress and its cancel
# (and Escape pressed) are heard; and that the status bar is read once.
# Usage: kverlin-orca.py PROGRAM WORKDIR
import os
import signal
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orca_session import Session  # noqa: E402

TITLE = "Кверлин v1.0 - Home Edition"
LINES = ["груша", "Яблоко", "apple", "банан", "Apple", "", "ёж"]
SORTED = ["", "apple", "Apple", "банан", "груша", "ёж", "Яблоко"]
# Entering a list must be heard within half a second; a loaded two-core machine gets more.
ENTER_GOAL = 0.5
ENTER_BOUND = float(os.environ.get("KV_ORCA_ENTER_BOUND", "2.0"))
ROUNDS = int(os.environ.get("KV_ORCA_ROUNDS", "10"))
HUGE = int(os.environ.get("KV_ORCA_HUGE", "10000000"))
WAIT = 60
# How often the program tells a long command's progress.
PROGRESS_EVERY = 3

program, work = sys.argv[1], sys.argv[2]
failures = []
timings = {}


def fail(what):
    failures.append(what)
    print("FAIL:", what, file=sys.stderr, flush=True)


def write_lines(name, count):
    path = os.path.join(work, name)
    with open(path, "w", encoding="utf-8") as f:
        step = 100000
        for start in range(0, count, step):
            f.write("".join(f"строка {i:08d}\n" for i in range(start, min(count, start + step))))
    return path


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True, timeout=30)


def hear(keys, expect, seconds=WAIT, what=None):
    """Presses `keys`, waits for an utterance holding `expect`; gives the seconds it took, or None."""
    mark = session.mark()
    start = time.monotonic()
    if keys:
        key(*keys)
    heard = session.wait_spoken(lambda text: expect in text, seconds, mark)
    if heard is None:
        said = [text for _, text in session.spoken(mark)]
        fail(f"{what or expect!r}: not heard after {' '.join(keys) or 'waiting'}; heard {said[-12:]}")
        return None
    return heard[0] - start


def follows(mark, expect, what, seconds=WAIT):
    """Waits for an utterance holding `expect` after mark `mark`, the keys already pressed."""
    if session.wait_spoken(lambda text: expect in text, seconds, mark) is None:
        fail(f"{what}: {expect!r} is not heard; heard {[text for _, text in session.spoken(mark)][-12:]}")


def enter_sorted(rows, line):
    """From ">>", Shift+Tab into the alphabetical list, just refilled with no dialog between, so
    that a reader who had the list's old row count must have been told of the new one."""
    mark = session.mark()
    hear(["shift+Tab"], "Текст по алфавиту", seconds=120)
    follows(mark, f"with {rows} rows", f'entering the alphabetical list after ">>" on {rows} lines')
    follows(mark, line, f'entering the alphabetical list after ">>" on {rows} lines')


def key_pressed_logged(name, mark):
    """Whether Orca's log after `mark` holds key `name` pressed: Orca 43 logs
    "PROCESS ATSPI_KEY_PRESSED_EVENT: 'Escape'"; others name the event on one line and the key
    on a later one."""
    with session.lock:
        lines = [line for _, line in session.lines[mark:]]
    start = None
    for i, line in enumerate(lines):
        upper = line.upper()
        if "KEY_PRESSED" in upper and f"'{name}'" in line:
            return True
        if "KEYBOARD EVENT" in upper or "KEYBOARDEVENT" in upper:
            start = i
        if start is not None and name in line:
            event = " ".join(lines[start:i + 1]).upper()
            if "PRESS" in event and "RELEASE" not in event:
                return True
    print("orca: keyboard events of", name, [line for line in lines if name in line][:6], flush=True)
    return False


def focused_field(title):
    """The dialog's focused name field, through the AT-SPI bus."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != "org.example.brenlow.Kverlin":
            continue
        for window in app:
            if window is None or window.name != title:
                continue
            found = pyatspi.findDescendant(window, lambda x: x is not None and x.getRole() == pyatspi.ROLE_TEXT
                                           and x.getState().contains(pyatspi.STATE_FOCUSED))
            if found is not None:
                return found
    return None


def type_into_dialog(title, path):
    """Opens the dialog with Space, gives it the name and Return. The name is set through the
    bus rather than typed: Orca, behind on a key echo for every letter, drops what it deems
    unimportant, a notification among it."""
    if hear(["space"], title, what=f"the {title} dialog") is None:
        return False
    field = None
    deadline = time.monotonic() + WAIT
    while field is None and time.monotonic() < deadline:
        field = focused_field(title)
        time.sleep(0.1)
    if field is None:
        fail(f"no name field in the {title} dialog")
        return False
    field.queryEditableText().setTextContents(path)
    session.settle(0.5)
    key("Return")
    return True


def load(path, count_text, seconds=WAIT):
    """Loads through the open dialog from "Загрузить"; the reader must hear the count."""
    if not type_into_dialog("Open", path):
        return None
    mark = session.mark()
    heard = session.wait_spoken(lambda text: "Загружено: " + count_text in text, seconds, mark)
    if heard is None:
        fail(f"the end of the load is not heard: {[t for _, t in session.spoken(mark)][-12:]}")
    return mark


def enter_list(label, what, rows, line):
    """From "Загрузить", Shift+Tab into the original list and back, three times: the list's name
    is timed, and its row count and current line must follow."""
    took, parts = [], []
    for _ in range(3):
        # Timed from a reader with nothing left to do, so only the entering counts.
        session.settle()
        mark = session.mark()
        t = hear(["shift+Tab"], label, seconds=120, what=f"entering {what}")
        if t is None:
            return
        took.append(t)
        # Where the time went: until Orca had the list's focus event (the program, X and the bus),
        # and from there on (Orca itself).
        spoken_at = session.wait_spoken(lambda text: label in text, 0, mark)[0]
        got = session.first_logged(lambda x: "state-changed:focused for [table" in x and label in x, mark)
        if got is not None:
            parts.append(f"{got - (spoken_at - t):.2f} + {spoken_at - got:.2f}")
        follows(mark, f"with {rows} rows", f"entering {what}")
        follows(mark, line, f"entering {what}")
        hear(["Tab"], "Загрузить", seconds=120)
    timings[what] = took
    print(f"orca: entering {what}: " + ", ".join(f"{t:.2f} s" for t in took) +
          f" (until Orca has the focus + Orca: {', '.join(parts)})", flush=True)
    if max(took) > ENTER_BOUND:
        fail(f"entering {what} took {max(took):.2f} s, more than {ENTER_BOUND} s")


small = os.path.join(work, "small.txt")
with open(small, "w", encoding="utf-8") as f:
    f.write("\n".join(LINES) + "\n")
big = write_lines("big.txt", 20000)
huge = write_lines("huge.txt", HUGE) if HUGE else None

# A timeout's SIGTERM still stops what the session started.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
session = Session(work)
try:
    session.start_desktop()
    if session.wait_spoken(lambda text: "Screen reader on" in text, 90) is None:
        fail("Orca did not start")
        raise SystemExit(1)
    env = dict(session.env, QT_QPA_PLATFORM="xcb")
    app = session.start(program, cwd=work, env=env)
    if session.wait_spoken(lambda text: TITLE in text, 60) is None:
        fail("the window's title is not heard")
        raise SystemExit(1)
    # Orca 48, given a key before it has taken in the window's first focus, finds the focused
    # control itself and then takes the control's own focus event as nothing new: it says nothing.
    session.settle()
    if hear(["Tab"], "Загрузить") is None:
        raise SystemExit(1)

    # Dialogs and boxes, each followed by the next key: the window must still speak.
    for i in range(ROUNDS):
        load(small, "7 строк")
        hear(["Tab"], "Текст по алфавиту", what=f"Tab after load {i + 1}")
        hear(["shift+Tab"], "Загрузить", what=f"Shift+Tab after load {i + 1}")

    # ">>": its end is heard; the sorted list starts with the empty line, which has a name.
    hear(["Tab", "Tab"], "Копировать по алфавиту")
    hear(["space"], "Готово: 7 строк по алфавиту", what='the end of ">>"')
    enter_sorted(7, "пустая строка")
    hear(["End"], "Яблоко")
    hear(["Home"], "пустая строка", what="the empty first line")

    # The status bar, Orca+KP_Enter twice: its sentence once, without the spaces before it.
    mark = session.mark()
    subprocess.run(["xdotool", "keydown", "Insert", "key", "--delay", "80", "KP_Enter", "KP_Enter", "keyup",
                    "Insert"], check=True, timeout=30)
    if session.wait_spoken(lambda text: "Заходите на" in text, WAIT, mark) is None:
        fail(f"the status bar is not read: {[t for _, t in session.spoken(mark)]}")
    else:
        time.sleep(2)
        said = [text for _, text in session.spoken(mark) if "Заходите на" in text]
        if len(said) != 1 or said[0].startswith(" "):
            fail(f"the status bar is read once, as it is written: {said}")

    hear(["Tab", "Tab"], "Сохранить")
    for i in range(ROUNDS):
        if type_into_dialog("Save As", os.path.join(work, f"out{i}.txt")):
            hear([], "Сохранено: 7 строк", what=f"the end of save {i + 1}")
        hear(["shift+Tab"], "Копировать по алфавиту", what=f"Shift+Tab after save {i + 1}")
        hear(["Tab"], "Сохранить", what=f"Tab after save {i + 1}")
    for i in range(ROUNDS):
        path = os.path.join(work, f"out{i}.txt")
        if not os.path.exists(path) or open(path, "rb").read() != "".join(l + "\r\n" for l in SORTED).encode():
            fail(f"save {i + 1} did not write the sorted lines")

    hear(["Tab", "Tab"], "Автор")
    for i in range(ROUNDS):
        hear(["space"], "Brenlow", what=f"the author box {i + 1}")
        hear(["Return"], "Автор", what=f"back from the author box {i + 1}")
        hear(["shift+Tab"], "Выход", what=f"Shift+Tab after the author box {i + 1}")
        hear(["Tab"], "Автор", what=f"Tab after the author box {i + 1}")

    # Long lists: entering one is heard at once, the first time and every time.
    hear(["Tab", "Tab"], "Загрузить")
    load(big, "20\u00a0000 строк")
    enter_list("Оригинальный текст", "20,000 lines", 20000, "строка 00000000")
    if huge:
        # A load of ten million lines, cancelled at once: Orca gets Escape pressed, and the
        # cancel is told.
        if type_into_dialog("Open", huge):
            mark = session.mark()
            start = time.monotonic()
            key("Escape")
            heard = session.wait_spoken(lambda text: "Загрузка отменена" in text, WAIT, mark)
            said = [text for _, text in session.spoken(mark)]
            if heard is None:
                fail(f"the cancel is not heard: {said[-12:]}")
            # Its echo may give way to the window's own words, as the dialog has just closed.
            if not key_pressed_logged("Escape", mark):
                fail(f"Orca did not get Escape's press: {said[-12:]}")
            print(f"orca: the cancel of a load heard after {heard[0] - start if heard else None} s: {said}", flush=True)
            session.settle()
        hear(["Tab"], "Текст по алфавиту")
        hear(["shift+Tab"], "Загрузить")
        load(huge, "10\u00a0000\u00a0000 строк", seconds=600)
        enter_list("Оригинальный текст", "10^7 lines", HUGE, "строка 00000000")
        hear(["Tab", "Tab"], "Копировать по алфавиту")
        # ">>" on ten million lines: its progress is heard now and then, and its end.
        mark = session.mark()
        took = hear(["space"], "Готово: 10\u00a0000\u00a0000 строк по алфавиту", seconds=900, what='the end of ">>"')
        progress = [text for _, text in session.spoken(mark) if "…" in text and "%" in text]
        print(f"orca: \">>\" on 10^7 lines took {took} s; progress heard: {progress}", flush=True)
        if took is not None and took > 3 * PROGRESS_EVERY and not 1 <= len(progress) <= took / PROGRESS_EVERY + 1:
            fail(f"the progress of a {took:.0f} s command is heard now and then: {progress}")
        if progress and "Esc" not in progress[0]:
            fail(f"the first progress says how to cancel: {progress[0]}")
        enter_sorted(HUGE, "строка 00000000")
        hear(["Tab", "Tab", "Tab"], "Выход")
    else:
        hear(["Tab", "Tab", "Tab", "Tab"], "Выход")
    key("space")
    try:
        app.wait(30)
    except subprocess.TimeoutExpired:
        fail("the program did not end after Выход")
finally:
    session.stop()

for what, took in timings.items():
    print(f"orca: {what}: slowest {max(took):.2f} s (goal {ENTER_GOAL} s, bound {ENTER_BOUND} s)")
print("orca: ok" if not failures else f"orca: {len(failures)} failures")
sys.exit(1 if failures else 0)
