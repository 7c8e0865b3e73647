#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The program on a real X server under low resource limits, on two processors (as on a small
# machine, where the threads' stacks take less and a limit bites later): where a window would
# not get what it takes, the program ends at once with "Out of memory." and status 1, never by
# a signal or by waiting for ever; at the lowest limit it starts under, the window works: a load
# through the open dialog, ">>", a save through the save dialog, and "Выход". Once with no
# desktop, once as GNOME with GTK's platform theme, whose threads start with the dialogs.
# Usage: [KV_E2E_DESKTOP=GNOME] kverlin-limits.sh [PROGRAM]   (default: kverlin on the PATH)
set -euo pipefail
program=${1:-kverlin}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e-common.sh"
need Xvfb xdotool prlimit taskset python3

begin_work app_pid xvfb_pid

cpus=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
start_xvfb
title='Кверлин v1.0 - Home Edition'
desktop=${KV_E2E_DESKTOP:-}
if [ "$desktop" = GNOME ]; then
  session=(XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1)
else
  session=()
fi

# launch LIMIT VALUE: the program under prlimit --LIMIT=VALUE, its process in $app_pid. A small
# environment: the loader itself needs some 14 KiB of the stack besides it, and crashes below.
# "pids" puts it in a pids cgroup with that pids.max instead.
launch() {
  rm -rf "$work/home/.config"
  local run=(prlimit "--$1=$2" "$program")
  if [ "$1" = pids ]; then
    echo "$2" > "$cgroup/pids.max"
    run=(sh -c 'echo $$ > "$1/cgroup.procs" && exec "$2"' sh "$cgroup" "$program")
  fi
  (cd "$work" && exec env -i DISPLAY="$DISPLAY" \
    QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" \
    LC_ALL=C.UTF-8 "${session[@]}" taskset -c "$cpus" "${run[@]}" > "$work/app.log" 2>&1) &
  app_pid=$!
}
ended() { ! kill -0 "$app_pid" 2> /dev/null; }
up_or_ended() { window_named "$title" || ended; }

# try LIMIT VALUE: $outcome is "refused" (status 1 and the message, no window) or "started"
# (the window is up; the program is stopped again).
try() {
  launch "$1" "$2"
  poll 20 "window or end under --$1=$2" up_or_ended
  if ! ended; then
    end_processes "$app_pid"
    app_pid=
    poll 10 "closing of the window" no_window_named "$title"
    outcome=started
    return
  fi
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" = 1 ] && [ "$(tail -n 1 "$work/app.log")" = "Out of memory." ] || fail "--$1=$2: status $status"
  outcome=refused
}

# The window's work under --LIMIT=VALUE, as a person does it.
works() {
  launch "$1" "$2"
  main=$(wait_window "$title" 20)
  printf 'b\na\nc\n' > "$work/in.txt"
  rm -f "$work/out.txt"
  click 45 250
  type_into Open "$work/in.txt" 20
  poll 20 "closing of the open dialog" no_window_named Open
  poll 20 "rest after the load" settled "$app_pid"
  click 268 128
  poll 20 "rest after >>" settled "$app_pid"
  click 493 250
  type_into 'Save As' "$work/out.txt" 20
  printf 'a\r\nb\r\nc\r\n' > "$work/expected.txt"
  saved() { cmp -s "$work/expected.txt" "$work/out.txt"; }
  show_on_fail=$work/out.txt
  poll 20 "saved file under --$1=$2" saved
  show_on_fail=
  poll 20 "rest after the save" settled "$app_pid"
  click 325 250
  poll 20 "end after Выход under --$1=$2" ended
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" = 0 ] || fail "--$1=$2: status $status after Выход"
}

hard() { local v; v=$(ulimit -H "$1"); [ "$v" = unlimited ] && echo "$2" || echo $((v < $2 ? v : $2)); }

# limit, its unit in bytes, values it must refuse (in units), the range to halve, and how
# close to halve it.
cases=(
  "nofile 1 5,8,11,14 14 $(hard -n 4096) 1"
  "data 1024 46080,48000,51200 51200 8388608 1024"
  "stack 1024 16,32,64 64 $(hard -s 8192) 1"
  "as 1048576 128 128 16384 1"
)
# Tasks, where a pids cgroup can be made (v2's where /sys/fs/cgroup is unified, else v1's): at
# the lowest pids.max it starts under, GLib's workers and a save's helper still find theirs.
. "$here/../support/pids-cgroup.sh"
if cgroup=$(pids_cgroup "kverlin-e2e-$$"); then
  trap 'end_work; rmdir "$cgroup" 2> /dev/null || true' EXIT
  cases+=("pids 1 4 4 400 1")
else
  echo "pids: skipped (needs root and a pids cgroup controller under /sys/fs/cgroup)"
fi
for c in "${cases[@]}"; do
  read -r limit unit refused lo hi step <<< "$c"
  for v in ${refused//,/ }; do
    try "$limit" $((v * unit))
    [ "$outcome" = refused ] || fail "--$limit=$((v * unit)): the window came up"
  done
  try "$limit" $((hi * unit))
  [ "$outcome" = started ] || fail "--$limit=$((hi * unit)): refused"
  # Doubling first: the lowest limit is far nearer the refused end than the top of the range.
  while [ $((lo * 2)) -lt "$hi" ]; do
    try "$limit" $((lo * 2 * unit))
    if [ "$outcome" = started ]; then hi=$((lo * 2)); break; fi
    lo=$((lo * 2))
  done
  while [ $((hi - lo)) -gt "$step" ]; do
    mid=$(((lo + hi) / 2))
    try "$limit" $((mid * unit))
    if [ "$outcome" = started ]; then hi=$mid; else lo=$mid; fi
  done
  works "$limit" $((hi * unit))
  echo "$limit: refused at $((lo * unit)), works at $((hi * unit))"
done
echo "limits: ok in $((SECONDS - started))s${desktop:+ as $desktop}"
