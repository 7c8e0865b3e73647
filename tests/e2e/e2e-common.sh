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
# True when process $1 used no CPU for a fifth of a second: a command it runs has ended, so a
# click that follows is not one the busy window swallows.
settled() {
  local before after
  before=$(awk '{ print $14 + $15 }' "/proc/$1/stat") || return 1
  sleep 0.2
  after=$(awk '{ print $14 + $15 }' "/proc/$1/stat") || return 1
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
# $xvfb_pid, DISPLAY set to it.
display_known() { [ -s "$work/display" ]; }
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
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
