#!/usr/bin/env bash
# The program as a screen reader meets it: Xvfb, a D-Bus session of its own, the AT-SPI bus and
# registry, and kverlin-atspi.py reading the window through pyatspi; then, on the same bus, the UI
# tests of the events a reader gets, which need a listening bus to run. Installs what it needs
# when run as root. Usage: kverlin-atspi.sh [PROGRAM [UI_TESTS]]   (default: kverlin on the PATH)
# Only the processes started here are stopped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$(command -v "${1:-kverlin}")") || { echo "FAIL: no program ${1:-kverlin}" >&2; exit 1; }
ui_tests=${2:+$(realpath "$2")}

debs="xvfb xauth xdotool dbus dbus-bin at-spi2-core python3-pyatspi gir1.2-atspi-2.0"
missing=$(for p in $debs; do dpkg-query -W -f='${Status}\n' "$p" 2> /dev/null | grep -q '^install ok installed' || echo "$p"; done)
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "FAIL: missing packages; run: sudo apt-get install -y --no-install-recommends" $missing >&2
    exit 1
  fi
  apt-get -o DPkg::Lock::Timeout=600 update
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $missing
fi

work=$(mktemp -d)
xvfb_pid=
stop() {
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2> /dev/null || true; wait "$xvfb_pid" 2> /dev/null || true; }
  rm -rf "$work"
}
trap stop EXIT
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "FAIL: no display from Xvfb" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")

# Inside the session: the accessibility bus, its registry, accessibility switched on as a
# screen reader switches it on, then the client. Everything started there ends with it.
export KV_PROGRAM=$program KV_WORK=$work KV_HERE=$here KV_UI_TESTS=$ui_tests
timeout 120 dbus-run-session -- bash -euo pipefail -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  launcher=$!
  registry=
  trap "kill \$registry \$launcher 2> /dev/null || true; wait 2> /dev/null || true" EXIT
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress > /dev/null 2>&1 && break
    sleep 0.1
  done
  /usr/libexec/at-spi2-registryd &
  registry=$!
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true > /dev/null
  /usr/bin/python3 "$KV_HERE/kverlin-atspi.py" "$KV_PROGRAM" "$KV_WORK"
  if [ -n "$KV_UI_TESTS" ]; then
    (cd "$KV_WORK" && QT_QPA_PLATFORM=xcb HOME="$KV_WORK/home" XDG_RUNTIME_DIR="$KV_WORK/run" \
      "$KV_UI_TESTS" --gtest_filter="ReaderEventsTest.*" 2>&1 | tee "$KV_WORK/events.log")
    ! grep -q "SKIPPED\|FAILED" "$KV_WORK/events.log" || { echo "FAIL: the reader events tests did not all pass" >&2; exit 1; }
  fi
'
echo "atspi: ok"
