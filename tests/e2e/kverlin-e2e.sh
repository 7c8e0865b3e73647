#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The program on a real X server, driven as a person does: the mouse on the buttons, names
# typed into Qt's own file dialogs, Enter to confirm. A failing load shows the failure box and
# the window works on; a load, ">>" and a save write the sorted lines; "Выход" ends the process.
# Usage: [KV_E2E_DESKTOP=GNOME] kverlin-e2e.sh [PROGRAM]   (default: kverlin on the PATH)
# Every wait polls with a time-out; only the X server and the program started here are stopped.
set -euo pipefail
program=${1:-kverlin}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e-common.sh"
need Xvfb xdotool xprop xwininfo prlimit

begin_work app_pid xvfb_pid

# Centres of the buttons, from the window's layout.
click_load() { click 45 250; }
click_transfer() { click 268 128; }
click_save() { click 493 250; }
click_exit() { click 325 250; }
# Types a name into the file dialog titled $1 and confirms it with Enter.
answer_dialog() {
  type_into "$1" "$2"
  poll 10 "closing of \"$1\"" no_window_named "$1"
}

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
start_xvfb

# A clean session, no settings from an earlier run: once with no desktop, once as GNOME with
# GTK's platform theme, whose native dialogs the program must not take for ours. A file-size
# limit of 100 bytes, which the dialogs' settings pass when the program ends.
desktop=${KV_E2E_DESKTOP:-}
if [ "$desktop" = GNOME ]; then
  session=(XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1)
else
  session=()
fi
(cd "$work" && exec env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u WAYLAND_DISPLAY -u QT_QPA_PLATFORMTHEME \
  QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" \
  LC_ALL=C.UTF-8 "${session[@]}" prlimit --fsize=100 "$program" > "$work/app.log" 2>&1) &
app_pid=$!
main=$(wait_window 'Кверлин v1.0 - Home Edition')
echo "window up after $((SECONDS - started))s${desktop:+ as $desktop}"
# Docks match the window to its menu entry by its class.
class=$(xprop -id "$main" WM_CLASS)
[ "$class" = 'WM_CLASS(STRING) = "kverlin", "org.example.brenlow.Kverlin"' ] || fail "window class: $class"

# A name that names no file: the failure box, and the window goes on.
click_load
answer_dialog Open "$work/missing.txt"
box=$(wait_window 'Kverlin v1.0')
xdo windowfocus --sync "$box"
xdo key Return
poll 10 "closing of the failure box" no_window_named 'Kverlin v1.0'
kill -0 "$app_pid" 2> /dev/null || fail "the program ended after the failure box"
# The controls stay inside the window after a box: none of them an X window of its own.
inside=$(xwininfo -children -id "$main" | sed -n 's/^ *\([0-9][0-9]*\) child.*/\1/p')
[ "$inside" = 0 ] || fail "${inside:-no count of} X windows inside the main window after the failure box"

# A file without an extension opens as named.
printf 'яблоко\nbanana\nApple\napple\n\nЁж\nеж\n' > "$work/README"
click_load
answer_dialog Open "$work/README"
poll 10 "rest after the load" settled "$app_pid"
click_transfer
poll 10 "rest after >>" settled "$app_pid"
click_save
answer_dialog 'Save As' "$work/out.txt"
printf '\r\napple\r\nApple\r\nbanana\r\nеж\r\nЁж\r\nяблоко\r\n' > "$work/expected.txt"
saved() { cmp -s "$work/expected.txt" "$work/out.txt"; }
show_on_fail=$work/out.txt
poll 10 "saved file with the sorted lines" saved
show_on_fail=

click_exit
ended() { ! kill -0 "$app_pid" 2> /dev/null; }
poll 10 "end of the program after Выход" ended
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "e2e: ok in $((SECONDS - started))s"
