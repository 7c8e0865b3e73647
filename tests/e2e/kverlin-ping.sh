#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# A long ">>" on a real X server: the window answers the window manager's _NET_WM_PING within a
# second every time, the status bar shows the progress meanwhile, and clicks while it works do
# nothing. Ten million lines are loaded, sorted and saved, driven with xdotool.
# Usage: kverlin-ping.sh [PROGRAM]   (default: kverlin on the PATH)
set -euo pipefail
program=${1:-kverlin}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e-common.sh"
need Xvfb xdotool python3

begin_work ping_pid app_pid xvfb_pid
# The program still holds the file open: a load until its list is filled, a save until it commits.
holds() { ls -l "/proc/$app_pid/fd" 2> /dev/null | grep -q -- "$1"; }
released() { ! holds "$1"; }

# Ten million lines: a million of the benchmark's mixed lines, ten times.
python3 "$here/../../bench/make-lines" 1000000 7 > "$work/one.txt"
for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$work/one.txt"; done > "$work/in.txt"
rm "$work/one.txt"

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
start_xvfb
(cd "$work" && exec env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u WAYLAND_DISPLAY -u QT_QPA_PLATFORMTHEME \
  QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" \
  LC_ALL=C.UTF-8 "$program" > "$work/app.log" 2>&1) &
app_pid=$!
poll 10 "main window" window_named 'Кверлин v1.0 - Home Edition'
main=$found

# The window drawn and at rest: the pinger takes its status bar as the one before the run.
poll 20 "rest of the new window" settled "$app_pid"
python3 "$here/net_wm_ping.py" "$main" "$work/stop" "$work/progress.png" > "$work/ping.log" 2>&1 &
ping_pid=$!
started=$SECONDS
click 45 250
type_into Open "$work/in.txt" 20
# Once the dialog is gone the load has begun; it has ended when the program rests again.
poll 20 "closing of the Open dialog" no_window_named Open
loaded() { released "$work/in.txt" && at_rest_between_pings "$app_pid"; }
poll 120 "end of the load" loaded
echo "loaded after $((SECONDS - started))s"
click 268 128
sleep 1
# Clicks on "Сохранить" while ">>" works reach nothing; the first one after it opens the dialog.
save_dialog_up() { click 493 250; sleep 1; window_named 'Save As'; }
poll 900 "save dialog after the sort" save_dialog_up
echo "sorted after $((SECONDS - started))s"
type_into 'Save As' "$work/out.txt" 20
saved() { [ -f "$work/out.txt" ] && released "$work/out.txt" && [ "$(stat -c %s "$work/out.txt")" = "$(stat -c %s "$work/in.txt")" ]; }
poll 120 "saved file" saved
echo "saved after $((SECONDS - started))s"
touch "$work/stop"
status=0
wait "$ping_pid" || status=$?
ping_pid=
cat "$work/ping.log"
[ "$status" = 0 ] || fail "the window did not answer every ping in time"
grep -q ' [1-9][0-9]* different status bars seen' "$work/ping.log" || fail "the status bar never showed the progress"
[ -n "${KV_PROGRESS_SHOT:-}" ] && cp "$work/progress.png" "$KV_PROGRESS_SHOT"
[ "$(LC_ALL=C sort "$work/in.txt" | md5sum)" = "$(LC_ALL=C sort "$work/out.txt" | md5sum)" ] || fail "saved lines differ"

click 325 250
ended() { ! kill -0 "$app_pid" 2> /dev/null; }
poll 20 "end of the program after Выход" ended
wait "$app_pid" || fail "the program ended with a failure"
app_pid=
echo "ping e2e: ok in ${SECONDS}s"
