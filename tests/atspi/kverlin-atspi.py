#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# A screen reader's view of the program, through the real AT-SPI bus: finds the window, reads
# the roles and names of its lists, buttons and status bar, loads a file through the open
# dialog, presses ">>" and reads the items in order, then moves in a list with Down and checks
# the focus event a reader would speak. Usage: kverlin-atspi.py PROGRAM WORKDIR
import os
import subprocess
import sys

import pyatspi

import atspi_tree
from atspi_tree import find, pump

TITLE = "Кверлин v1.0 - Home Edition"
LINES = ["груша", "Яблоко", "apple", "банан", "Apple", "", "ёж"]
SORTED = ["", "apple", "Apple", "банан", "груша", "ёж", "Яблоко"]
# What a reader hears for each line: an empty one has a name of its own.
SPOKEN = lambda lines: [line or "пустая строка" for line in lines]

program, work = sys.argv[1], sys.argv[2]
failures = []
events = []


def fail(what):
    failures.append(what)
    print("FAIL:", what, file=sys.stderr)


def check(condition, what):
    if not condition:
        fail(what)
    return condition



def describe(obj):
    return f"{obj.getRoleName()} {obj.name!r}"



def find_all(root, role):
    found, stack = [], [root]
    while stack:
        obj = stack.pop()
        if obj is None:
            continue
        if obj.getRole() == role:
            found.append(obj)
        if obj.getRole() != pyatspi.ROLE_TABLE:
            stack.extend(reversed([obj.getChildAtIndex(i) for i in range(obj.childCount)]))
    return found


def our_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == process.pid:
            return app
    return None


def window_named(title):
    return atspi_tree.window_named(our_app(), title)


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check("Press" in names, f"{describe(button)} offers Press (has {names})")
    action.doAction(names.index("Press") if "Press" in names else 0)


def items(lst):
    return [lst.getChildAtIndex(i).name for i in range(lst.childCount)]


def on_event(event):
    try:
        source = event.source
        events.append((event.type, event.detail1, source.getRoleName(), source.name, source.getIndexInParent()))
    except Exception:
        events.append((event.type, event.detail1, None, None, None))


pyatspi.Registry.registerEventListener(on_event, "focus:", "object:state-changed:focused",
                                       "object:property-change:accessible-description")

with open(os.path.join(work, "in.txt"), "w", encoding="utf-8") as f:
    f.write("\n".join(LINES) + "\n")
env = dict(os.environ, QT_QPA_PLATFORM="xcb", HOME=os.path.join(work, "home"), LC_ALL="C.UTF-8",
           XDG_CONFIG_HOME=os.path.join(work, "home", ".config"), XDG_RUNTIME_DIR=os.path.join(work, "run"))
for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME"):
    env.pop(name, None)
log = open(os.path.join(work, "app.log"), "w")
process = subprocess.Popen([program], cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
try:
    if not pump(20, lambda: window_named(TITLE) is not None):
        fail(f"no window {TITLE!r} on the AT-SPI bus")
        raise SystemExit(1)
    window = window_named(TITLE)
    check(window.getRole() == pyatspi.ROLE_FRAME, f"the main window is a frame, not {window.getRoleName()}")

    lists = find_all(window, pyatspi.ROLE_TABLE)
    names = [l.name for l in lists]
    check(names == ["Оригинальный текст:", "Текст по алфавиту:"], f"the lists are named by their labels: {names}")
    if len(lists) != 2:
        raise SystemExit(1)
    original, alphabetical = lists
    buttons = {b.name: b for b in find_all(window, pyatspi.ROLE_PUSH_BUTTON)}
    check(sorted(buttons) == sorted(["Загрузить", "Копировать по алфавиту", "Сохранить", "Выход", "Автор"]),
          f"the push buttons' names: {sorted(buttons)}")
    transfer = buttons.get("Копировать по алфавиту")
    if transfer is not None:
        check("по алфавиту" in transfer.description, f'">>" is described: {transfer.description!r}')
    status = find(window, pyatspi.ROLE_STATUS_BAR)
    if check(status is not None, "a status bar"):
        check(status.name.startswith("Заходите на ") and status.name.endswith("программ."),
              f"the status bar's name is the status sentence: {status.name!r}")
    check(original.childCount == 0 and alphabetical.childCount == 0, "both lists start empty")

    # Load through the open dialog, as a reader's user does: the name typed into its field.
    press(buttons["Загрузить"])
    if not pump(10, lambda: window_named("Open") is not None):
        fail("no open dialog")
        raise SystemExit(1)
    dialog = window_named("Open")
    field = None
    for text in find_all(dialog, pyatspi.ROLE_TEXT):
        if text.getState().contains(pyatspi.STATE_EDITABLE) and text.getState().contains(pyatspi.STATE_FOCUSED):
            field = text
    if not check(field is not None, "the dialog's focused name field"):
        raise SystemExit(1)
    field.queryEditableText().setTextContents(os.path.join(work, "in.txt"))
    press(find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Open"))
    check(pump(10, lambda: original.childCount == len(LINES)),
          f"the original list holds {len(LINES)} items, not {original.childCount}")
    check(items(original) == SPOKEN(LINES), f"the original items in file order: {items(original)}")

    events.clear()
    press(transfer)
    check(pump(10, lambda: alphabetical.childCount == len(SORTED)),
          f"the alphabetical list holds {len(SORTED)} items, not {alphabetical.childCount}")
    got = items(alphabetical)
    check(got == SPOKEN(SORTED), f"the alphabetical items in order: {got}")
    roles = {alphabetical.getChildAtIndex(i).getRoleName() for i in range(alphabetical.childCount)}
    check(roles == {"list item"}, f"items are list items: {roles}")
    check(alphabetical.description == "7 строк", f"the list's description gives its count: {alphabetical.description!r}")
    check(pump(5, lambda: any(e[0].startswith("object:property-change:accessible-description")
                              and e[3] == "Текст по алфавиту:" for e in events)),
          f"the refilled list signals its new description: {events}")
    # A reader must not walk every item of a list of millions: the list says it manages them, and
    # is a table, whose rows Orca counts by the table's count rather than one by one.
    check(alphabetical.getState().contains(pyatspi.STATE_MANAGES_DESCENDANTS), "the list manages its items")
    table = alphabetical.queryTable()
    check(table.nRows == len(SORTED) and table.nColumns == 1, f"the table is {table.nRows} x {table.nColumns}")

    # Down in the list: the focus goes to an item, named by its line and placed among the rows.
    # The keys go to the X server, as a user's do, so the window gets the input focus first.
    xid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], check=True, timeout=10,
                         capture_output=True, text=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", xid], check=True, timeout=10)
    alphabetical.queryComponent().grabFocus()
    check(pump(5, lambda: alphabetical.getState().contains(pyatspi.STATE_FOCUSED)), "the list takes the focus")
    rows = []
    for _ in range(2):
        events.clear()
        subprocess.run(["xdotool", "key", "Down"], check=True, timeout=10)
        focus = lambda: [e for e in events if e[0] == "focus:" and e[2] == "list item"]
        if not check(pump(5, lambda: focus()), f"Down sends the focus to an item; events: {events}"):
            break
        _, _, _, name, row = focus()[-1]
        check(0 <= row < len(SORTED) and name == SPOKEN(SORTED)[row], f"the focused item is row {row}, {name!r}")
        rows.append(row)
    if check(len(rows) == 2 and rows[1] == rows[0] + 1, f"Down moves one row: {rows}"):
        table_selected = list(table.getSelectedRows())
        check(table_selected == [rows[1]], f"the table's selected rows: {table_selected}")
        state = alphabetical.getChildAtIndex(rows[1]).getState()
        check(state.contains(pyatspi.STATE_FOCUSED) and state.contains(pyatspi.STATE_SELECTED),
              f"the item is focused and selected: {[pyatspi.stateToString(s) for s in state.getStates()]}")

    # The Table interface chooses a row as a click does.
    table.addRowSelection(3)
    check(pump(5, lambda: list(table.getSelectedRows()) == [3]), f"row 3 chosen: {list(table.getSelectedRows())}")

    print(f"atspi: {window.getRoleName()} {window.name!r}; lists {names}; buttons {sorted(buttons)}; "
          f"{status.getRoleName() if status else None} {status.name if status else None!r}")
    print(f"atspi: {len(got)} items in order {got}; {alphabetical.description!r}; Down focused rows {rows}")
    press(buttons["Выход"])
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        fail("the program did not end after Выход")
    else:
        check(process.returncode == 0, f"the program ended with status {process.returncode}")
finally:
    if process.poll() is None:
        process.kill()
        process.wait()
    log.close()
    if failures:
        with open(os.path.join(work, "app.log")) as f:
            for line in f:
                print("  program:", line.rstrip(), file=sys.stderr)

sys.exit(1 if failures else 0)
