#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The program under low resource limits on Qt's offscreen platform: below what a window takes of
# a limit it ends at once with "Out of memory." and status 1, never by a signal or a hang, and
# from the lowest limit it passes it starts (its event loop runs). That lowest limit is found for
# each limit by halving the range between a value it must refuse and one it must start under.
# Tasks are limited by RLIMIT_NPROC, as a user of its own, and by a pids cgroup, where it can.
# Usage: start-under-limits.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
chmod 700 "$work"
pid=
trap '[ -z "$pid" ] || { kill "$pid"; wait "$pid"; } 2> /dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# try LIMIT VALUE: the program under prlimit --LIMIT=VALUE; $outcome is "refused" or "started".
# Started means its main thread waits in poll: the event loop, which only a started window runs.
# A small environment: the loader itself needs some 14 KiB of the stack besides it, and crashes
# below that.
# "nproc" runs it as a user of its own, whom the limit binds (it does not bind root); "pids" in a
# pids cgroup with that pids.max.
try() {
  local run=(prlimit "--$1=$2" "$program")
  case $1 in
    nproc) run=(setpriv --reuid="$user" --regid="$user" --clear-groups "${run[@]}") ;;
    pids) echo "$2" > "$cgroup/pids.max"
      run=(sh -c 'echo $$ > "$1/cgroup.procs" && exec "$2"' sh "$cgroup" "$program") ;;
  esac
  env -i QT_QPA_PLATFORM=offscreen HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" \
    "${run[@]}" > "$work/out" 2>&1 &
  pid=$!
  local deadline=$((SECONDS + 20)) state
  while state=$(awk '{ print $3 }' "/proc/$pid/stat" 2> /dev/null) && [ "$state" != Z ]; do
    if grep -q poll "/proc/$pid/wchan" 2> /dev/null; then
      threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
      kill "$pid"
      wait "$pid" 2> /dev/null || true
      pid=
      outcome=started
      return
    fi
    [ "$SECONDS" -lt "$deadline" ] || fail "--$1=$2: neither ended nor started within 20s"
    sleep 0.02
  done
  local status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" = 1 ] && [ "$(tail -n 1 "$work/out")" = "Out of memory." ] ||
    fail "--$1=$2: status $status: $(tail -n 3 "$work/out" | tr '\n' '|')"
  outcome=refused
}

# Hard limits only come down without privileges.
hard() { local v; v=$(ulimit -H "$1"); [ "$v" = unlimited ] && echo "$2" || echo $((v < $2 ? v : $2)); }

# limit, its unit in bytes, values it must refuse (in units), and the range to halve.
cases=(
  "nofile 1 5,8,11,14 14 $(hard -n 4096)"
  "stack 1024 16,32,64 64 $(hard -s 8192)"
  "data 1048576 45,48,50 45 8192"
  "as 1048576 128 128 16384"
)
# Tasks: with room for no more than the started window's threads and a save's helper process, it
# is refused: GLib's workers under GNOME would find none later and end it by SIGTRAP.
try nofile 4096
[ "$outcome" = started ] || fail "refused without limits"
tasks=$((threads + 1))
user=4347
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null && ! pgrep -u "$user" > /dev/null; then
  chown "$user" "$work"
  cases+=("nproc 1 $((tasks / 2)),$tasks $tasks 400")
else
  echo "nproc: skipped (needs root, setpriv and a user id of its own)"
fi
. "$(dirname "$0")/../support/pids-cgroup.sh"
if cgroup=$(pids_cgroup "kverlin-test-$$"); then
  trap '[ -z "$pid" ] || { kill "$pid"; wait "$pid"; } 2> /dev/null; rm -rf "$work"; rmdir "$cgroup"' EXIT
  cases+=("pids 1 $((tasks / 2)),$tasks $tasks 400")
else
  echo "pids: skipped (needs root and a pids cgroup controller under /sys/fs/cgroup)"
fi

for c in "${cases[@]}"; do
  read -r limit unit refused lo hi <<< "$c"
  for v in ${refused//,/ }; do
    try "$limit" $((v * unit))
    [ "$outcome" = refused ] || fail "--$limit=$((v * unit)): started"
  done
  try "$limit" $((hi * unit))
  [ "$outcome" = started ] || fail "--$limit=$((hi * unit)): refused"
  # Doubling first: the lowest limit is far nearer the refused end than the top of the range.
  while [ $((lo * 2)) -lt "$hi" ]; do
    try "$limit" $((lo * 2 * unit))
    if [ "$outcome" = started ]; then hi=$((lo * 2)); break; fi
    lo=$((lo * 2))
  done
  while [ $((hi - lo)) -gt 1 ]; do
    mid=$(((lo + hi) / 2))
    try "$limit" $((mid * unit))
    if [ "$outcome" = started ]; then hi=$mid; else lo=$mid; fi
  done
  echo "$limit: refused up to $((lo * unit)), starts from $((hi * unit))"
done
