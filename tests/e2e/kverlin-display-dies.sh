#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The X server goes away while a save runs, as when a session ends or an `ssh -X` drops: Xvfb is
# killed the moment the program opens the file to save. The program ends, and the file holds
# either all its old bytes or all the new ones, with nothing left beside it. Once for a file
# written in place (it has two links), once for one replaced by a rename. Then the same on native
# Wayland with a headless weston killed (display-dies-wayland.py, driven through the AT-SPI bus).
# Usage: kverlin-display-dies.sh [PROGRAM]   (default: kverlin on the PATH)
set -euo pipefail
program=${1:-kverlin}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e-common.sh"
need Xvfb xdotool python3 weston

begin_work watch_pid app_pid xvfb_pid


# Lines of CR LF, so that the sorted file is exactly as long as the old one: enough of them
# that a save takes a good part of a second.
python3 - "$work/lines.txt" << 'PY'
import random, sys
random.seed(7)
letters = "abcdefghijklmnopqrstuvwxyzабвгдеёжзийклмнопрстуфхцчшщъыьэюя"
with open(sys.argv[1], "w", encoding="utf-8", newline="") as out:
    for _ in range(1500000):
        out.write("".join(random.choices(letters, k=random.randint(8, 40))) + "\r\n")
PY
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"

for way in "in place" "by rename"; do
  rm -rf "$work/target" "$work/display"
  mkdir "$work/target"
  start_xvfb
  (cd "$work" && exec env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u WAYLAND_DISPLAY -u QT_QPA_PLATFORMTHEME \
    QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" \
    LC_ALL=C.UTF-8 "$program" > "$work/app.log" 2>&1) &
  app_pid=$!
  main=$(wait_window 'Кверлин v1.0 - Home Edition' 20)
  click 45 250
  type_into Open "$work/lines.txt" 20
  poll 60 "rest after the load" settled "$app_pid"
  click 268 128
  poll 120 "rest after >>" settled "$app_pid"

  cp "$work/lines.txt" "$work/target/out.txt"
  [ "$way" = "by rename" ] || ln "$work/target/out.txt" "$work/other-name.txt"
  # Kills the X server as soon as the program holds anything in the target's folder open.
  rm -f "$work/watching"
  python3 "$here/folder_watch.py" "$app_pid" "$xvfb_pid" "$work/target" "$work/watching" &
  watch_pid=$!
  watching() { [ -e "$work/watching" ] || ! kill -0 "$watch_pid" 2> /dev/null; }
  poll 60 "watch on the target's folder" watching
  click 493 250
  # The X server goes the moment Enter starts the save, maybe before xdotool is done with it;
  # whether the save began is what the watcher tells.
  type_into 'Save As' "$work/target/out.txt" 20 || true
  status=0
  { wait "$watch_pid" || status=$?; } 2> /dev/null
  watch_pid=
  case $status in
    0) ;;
    3) fail "$way: the program ended before its save opened the file" ;;
    *) cmp -s "$work/lines.txt" "$work/target/out.txt" || fail "$way: the file changed, unseen by the watch"
       fail "$way: the save never opened the file" ;;
  esac
  ended() { ! kill -0 "$app_pid" 2> /dev/null; }
  poll 60 "end of the program after its display went" ended
  wait "$app_pid" 2> /dev/null || true
  app_pid=
  { wait "$xvfb_pid" || true; } 2> /dev/null
  xvfb_pid=
  # A helper that puts old bytes back may still hold the file: its lock says when it is done.
  timeout 60 flock "$work/target/out.txt" true || fail "$way: the file stayed locked"

  left=$(ls -A "$work/target")
  [ "$left" = out.txt ] || fail "$way: left beside the file: $left"
  if cmp -s "$work/lines.txt" "$work/target/out.txt"; then
    outcome="the old bytes"
  elif [ "$(stat -c %s "$work/target/out.txt")" = "$(stat -c %s "$work/lines.txt")" ] &&
       cmp -s <(LC_ALL=C sort "$work/lines.txt") <(LC_ALL=C sort "$work/target/out.txt"); then
    outcome="all the new bytes"
  else
    fail "$way: the file is cut or mixed: $(stat -c %s "$work/target/out.txt") of $(stat -c %s "$work/lines.txt") bytes"
  fi
  echo "display died during a save $way: the file holds $outcome"
done
rm -rf "$work/target" "$work/other-name.txt"
timeout 300 "$here/../atspi/atspi-session.sh" /usr/bin/python3 "$here/display-dies-wayland.py" "$(command -v "$program")" "$work"
echo "display-dies: ok in $((SECONDS - started))s"
