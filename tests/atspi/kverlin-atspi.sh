#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The program as a screen reader meets it: kverlin-atspi.py reads the window through pyatspi on
# a real AT-SPI bus; then, on the same kind of bus, the UI tests of the events a reader gets,
# which Qt sends only while one listens. Usage: kverlin-atspi.sh [PROGRAM [UI_TESTS]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$(command -v "${1:-kverlin}")") || { echo "FAIL: no program ${1:-kverlin}" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"

timeout 120 "$here/atspi-session.sh" /usr/bin/python3 "$here/kverlin-atspi.py" "$program" "$work"
if [ -n "${2:-}" ]; then
  ui_tests=$(realpath "$2")
  (cd "$work" && QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    timeout 120 "$here/atspi-session.sh" "$ui_tests" --gtest_filter='ReaderEventsTest.*') > "$work/events.log" 2>&1 || true
  # Skipped would mean no reader listened after all.
  if grep -q '^\[  PASSED  \]' "$work/events.log" && ! grep -q 'SKIPPED\|FAILED' "$work/events.log"; then
    echo "reader events: passed"
  else
    cat "$work/events.log" >&2
    echo "FAIL: the reader events tests did not all pass" >&2
    exit 1
  fi
fi
echo "atspi: ok"
