#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The UI test suite on Qt's wayland platform under a headless weston: each test in a process of
# its own, as ctest runs them, with a time limit, so a hang fails instead of stopping the run.
# Then the program itself, whose window must carry the menu entry's id as its app id.
# Usage: on-wayland.sh UI_TESTS PROGRAM
set -euo pipefail
tests=$1 program=$2
command -v weston > /dev/null || { echo "FAIL: weston is not installed (make deps installs it)" >&2; exit 1; }
run=$(mktemp -d)
chmod 700 "$run"
socket=kverlin-wayland-$$
weston_pid=
stop() {
  [ -z "$weston_pid" ] || { kill "$weston_pid" 2> /dev/null || true; wait "$weston_pid" 2> /dev/null || true; }
  rm -rf "$run"
}
trap stop EXIT
XDG_RUNTIME_DIR=$run weston --backend=headless-backend.so --socket="$socket" --idle-time=0 > "$run/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$run/$socket" ] && break; sleep 0.1; done
[ -S "$run/$socket" ] || { cat "$run/weston.log" >&2; echo "FAIL: weston did not start" >&2; exit 1; }

export XDG_RUNTIME_DIR=$run WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
failed=() passed=0 skipped=0
suite=
while IFS= read -r line; do
  case $line in
    [A-Za-z]*.) suite=$line; continue ;;
    "  "*) name=$suite${line#  }; name=${name%% *} ;;
    *) continue ;;
  esac
  status=0
  timeout 60 "$tests" --gtest_filter="$name" > "$run/out" 2>&1 || status=$?
  if [ "$status" != 0 ]; then
    failed+=("$name (status $status)")
    sed 's/^/    /' "$run/out" | tail -n 20 >&2
  elif grep -q '^\[  SKIPPED \]' "$run/out"; then
    skipped=$((skipped + 1))
  else
    passed=$((passed + 1))
  fi
done < <(QT_QPA_PLATFORM=offscreen "$tests" --gtest_list_tests)
echo "on Wayland: $passed passed, $skipped skipped, ${#failed[@]} failed"

# The app id as the program sends it to the compositor.
WAYLAND_DEBUG=client HOME=$run "$program" > "$run/program.log" 2>&1 &
program_pid=$!
for _ in $(seq 100); do grep -q 'set_app_id' "$run/program.log" && break; sleep 0.1; done
kill "$program_pid" 2> /dev/null || true
wait "$program_pid" 2> /dev/null || true
grep -q 'xdg_toplevel@[0-9]*\.set_app_id("org\.example\.brenlow\.Kverlin")' "$run/program.log" \
  || failed+=("the window's app id: $(grep -o 'set_app_id([^)]*)' "$run/program.log" | head -n 1)")
[ "${#failed[@]}" = 0 ] || { printf 'FAIL: %s\n' "${failed[@]}" >&2; exit 1; }
