#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The program with Orca, a real screen reader, on an AT-SPI session of its own: kverlin-orca.py
# types keys and reads what Orca speaks from its debug log. Installs what it needs when run as
# root. Usage: kverlin-orca.sh [PROGRAM]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$(command -v "${1:-kverlin}")") || { echo "FAIL: no program ${1:-kverlin}" >&2; exit 1; }

debs="orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng libao4 libao-common openbox util-linux
      python3-pyatspi xdotool"
# The project's one rule for installing what is missing.
make --no-print-directory -C "$(cd "$(dirname "$0")/../.." && pwd)" install-debs PACKAGES="$(echo $debs)"
# Orca keeps to its own process namespace (see orca_session.py), which needs root.
[ "$(id -u)" -eq 0 ] || { echo "FAIL: make test-orca runs Orca in a process namespace of its own, as root" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
status=0
timeout 1500 "$here/../atspi/atspi-session.sh" /usr/bin/python3 "$here/kverlin-orca.py" "$program" "$work" || status=$?
if [ "$status" -ne 0 ] && [ -f "$work/orca-debug.log" ]; then
  echo "--- the last of Orca's debug log:" >&2
  tail -n 60 "$work/orca-debug.log" >&2
fi
exit "$status"
