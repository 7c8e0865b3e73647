#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs COMMAND... as a program runs on a desktop with a screen reader: on an Xvfb display, in a
# D-Bus session of its own with the AT-SPI bus and registry, accessibility switched on as a
# screen reader switches it on (KV_SCREEN_READER=0 leaves it off). Installs what it needs when
# run as root. Gives COMMAND's status; only the processes started here are stopped.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: atspi-session.sh COMMAND..." >&2; exit 2; }

debs="xvfb xauth xdotool dbus dbus-bin at-spi2-core python3-pyatspi gir1.2-atspi-2.0"
# The project's one rule for installing what is missing.
make --no-print-directory -C "$(cd "$(dirname "$0")/../.." && pwd)" install-debs PACKAGES="$(echo $debs)"

session=$(mktemp -d)
xvfb_pid=
stop() {
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2> /dev/null || true; wait "$xvfb_pid" 2> /dev/null || true; }
  rm -rf "$session"
}
trap stop EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$session/display" 2> "$session/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$session/display" ] && break; sleep 0.05; done
[ -s "$session/display" ] || { echo "FAIL: no display from Xvfb" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$session/display")
export KV_SCREEN_READER=${KV_SCREEN_READER:-1}

# Everything started inside the session ends with it.
dbus-run-session -- bash -euo pipefail -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately 2> /dev/null &
  launcher=$!
  registry=
  trap "kill \$registry \$launcher 2> /dev/null || true; wait 2> /dev/null || true" EXIT
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress > /dev/null 2>&1 && break
    sleep 0.1
  done
  /usr/libexec/at-spi2-registryd > /dev/null 2>&1 &
  registry=$!
  if [ "$KV_SCREEN_READER" = 1 ]; then
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true > /dev/null
  fi
  "$@"
' session "$@" 2> >(grep -v "fd limit\|^dbus-daemon\[" >&2)
