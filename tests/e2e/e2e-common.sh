# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# What the end-to-end scripts share; sourced first. Its functions use $program (what is under
# test) and $work (a scratch folder whose app.log holds the program's output).

# A failure also shows the bytes of the file named in $show_on_fail, if the script set one.
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/app.log" ] && sed 's/^/  program: /' "$work/app.log" >&2
  [ -n "${show_on_fail:-}" ] && [ -e "$show_on_fail" ] && od -c "$show_on_fail" | sed 's/^/  file: /' >&2
  exit 1
}

# poll SECONDS WHAT COMMAND...: runs COMMAND until it succeeds, at most SECONDS.
poll() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no $what within ${limit}s"
    sleep 0.05
  done
}

xdo() { timeout 10 xdotool "$@"; }
# The one visible top-level window whose caption is exactly $1; its id goes to $found.
window_named() { found=$(xdo search --onlyvisible --name "^$1\$" 2> /dev/null | head -n 1) && [ -n "$found" ]; }
no_window_named() { ! window_named "$1"; }
# activity PID...: how often the threads of these processes have been switched to so far; fails
# while any of them runs, waits for a processor or waits for the disk.
activity() {
  local pid files=()
  for pid in "$@"; do files+=("/proc/$pid/task/"*/status); done
  awk '/^State:/ { if ($2 == "R" || $2 == "D") busy = 1 } /ctxt_switches/ { n += $2 }
    END { if (busy || NR == 0) exit 1; print n }' "${files[@]}" 2> /dev/null
}
# cpu_at_rest PID: the process's processor time so far; fails while any of its threads runs,
# waits for a processor or waits for the disk.
cpu_at_rest() {
  activity "$1" > /dev/null && awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}
# settled PID: process PID and the X server ($xvfb_pid, when the script started one) are asleep,
# and none of their threads woke for a fifth of a second: what was clicked or typed has been
# handled to its end, so a click that follows is not one a busy window swallows. Time used is
# no measure: a process that waits for a processor uses none.
settled() {
  local pids=("$1") before after
  [ -z "${xvfb_pid:-}" ] || pids+=("$xvfb_pid")
  before=$(activity "${pids[@]}") || return 1
  sleep 0.2
  after=$(activity "${pids[@]}") || return 1
  [ "$before" = "$after" ]
}
# at_rest_between_pings PID: as settled, for a window that is woken on purpose meanwhile (the
# pinger's questions): asleep at both ends of a fifth of a second and no processor time between.
at_rest_between_pings() {
  local before after
  before=$(cpu_at_rest "$1") || return 1
  sleep 0.2
  after=$(cpu_at_rest "$1") || return 1
  [ "$before" = "$after" ]
}

# need TOOL...: the program under test ($program) and each tool must be on the PATH.
need() {
  command -v "$program" > /dev/null || { echo "FAIL: no program $program" >&2; exit 1; }
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed (make deps installs it)" >&2; exit 1; }
  done
}

# An X server of the script's own, on a display number it picks itself: its process in
# $xvfb_pid, DISPLAY set to it. No reset when its last client goes: a program that starts just
# then would find its connection closed by the reset ("could not connect to display").
display_known() { [ -s "$work/display" ]; }
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$work/display" 2> "$work/xvfb.log" &
  xvfb_pid=$!
  poll 10 "display from Xvfb" display_known
  export DISPLAY=:$(head -n 1 "$work/display")
}

# end_processes PID...: stops these processes of the script's and waits for them (for its exit trap).
end_processes() {
  local pid
  for pid in "$@"; do kill "$pid" 2> /dev/null || true; done
  for pid in "$@"; do wait "$pid" 2> /dev/null || true; done
}

# begin_work NAME...: a work folder in $work, and $started, for a script whose processes' pids
# go in the variables NAME...: at the script's end those processes are ended, in the order
# named, and the folder removed.
begin_work() {
  work=$(mktemp -d)
  started=$SECONDS
  work_pids=("$@")
  local name
  for name in "$@"; do printf -v "$name" ''; done
  trap end_work EXIT
}
end_work() {
  local name pids=()
  for name in "${work_pids[@]}"; do [ -z "${!name}" ] || pids+=("${!name}"); done
  end_processes "${pids[@]}"
  rm -rf "$work"
}

# The program's main window must be in $main.
click() { xdo mousemove --window "$main" "$1" "$2" click 1; }
# wait_window TITLE [SECONDS]: the id of the window titled TITLE, once it shows (10 s at most).
wait_window() {
  poll "${2:-10}" "window \"$1\"" window_named "$1"
  echo "$found"
}
# type_into TITLE TEXT [SECONDS]: types TEXT into the dialog titled TITLE and presses Enter.
type_into() {
  local dialog
  dialog=$(wait_window "$1" "${3:-10}")
  xdo windowfocus --sync "$dialog"
  xdo type --delay 8 "$2"
  xdo key Return
}
