#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Usage: package-check.sh RELEASE DEB [SHOTS_DIR]
# Installs DEB as a user would, with `apt-get install ./….deb`, into a clean Debian RELEASE root,
# once with the recommended packages and once without, and checks that the installed program
# shows its window (on an Xvfb of this machine's, whose socket the root shares) with a
# proportional sans-serif font for Qt's own texts. A picture of each window goes to SHOTS_DIR.
set -euo pipefail
release=$1 deb=$(realpath "$2") shots=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kverlin-package.XXXXXX)
xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null; rm -rf "$work"; }
trap cleanup EXIT
. "$here/../e2e/e2e-common.sh"
program=apt-get
need Xvfb xdotool python3

start_xvfb
cp "$deb" "$work/"
chmod 755 "$work"

for recommends in with without; do
  flag=; [ $recommends = without ] && flag=--no-install-recommends
  rm -f "$work/stop" "$work/ready"
  # Inside the root: a Russian user's locale, the package, then the program until told to stop.
  "$here/fresh-root.sh" "$release" -b "$work:/pkg" -b /tmp/.X11-unix:/tmp/.X11-unix "
    export DEBIAN_FRONTEND=noninteractive
    apt-get -qq update
    apt-get -qq install -y --no-install-recommends locales > /dev/null
    echo 'ru_RU.UTF-8 UTF-8' > /etc/locale.gen && locale-gen > /dev/null
    apt-get install -y $flag ./pkg/$(basename "$deb") > /pkg/install.log || { cat /pkg/install.log; exit 1; }
    grep -E '^(Setting up|The following NEW)' /pkg/install.log | wc -l | sed 's/^/packages set up: /'
    dpkg-query -W -f='installed: \${Package} \${Version}\n' kverlin
    if command -v fc-match > /dev/null; then echo \"sans-serif is \$(fc-match sans-serif)\"
      [ \"\$(fc-match -f '%{spacing}' sans-serif)\" != 100 ] || { echo 'FAIL: sans-serif is monospaced'; exit 1; }
    fi
    LANG=ru_RU.UTF-8 DISPLAY=$DISPLAY kverlin > /pkg/app.log 2>&1 &
    app=\$!
    touch /pkg/ready
    for i in \$(seq 3000); do [ -e /pkg/stop ] && break; kill -0 \$app || break; sleep 0.1; done
    kill -0 \$app || { echo 'FAIL: the program ended by itself'; cat /pkg/app.log; exit 1; }
    kill \$app; wait \$app || true
  " > "$work/root.log" 2>&1 &
  root_pid=$!
  ready() { [ -e "$work/ready" ] || ! kill -0 "$root_pid" 2> /dev/null; }
  # A first run downloads Qt and its fonts into the cache.
  poll 900 "installed program on $release ($recommends recommends)" ready
  kill -0 "$root_pid" 2> /dev/null || { sed 's/^/  root: /' "$work/root.log" >&2; fail "no install on $release"; }
  poll 60 "window of the installed program on $release" window_named "Кверлин v1.0 - Home Edition"
  if [ -n "$shots" ]; then
    sleep 1
    mkdir -p "$shots"
    python3 - "$found" "$shots/$release-$recommends-recommends.png" "$here/../e2e" <<'EOF'
import sys
sys.path.insert(0, sys.argv[3])
import net_wm_ping as x
picture = x.picture(x.X.XOpenDisplay(None), int(sys.argv[1]))
if picture:
    x.save_png(sys.argv[2], picture)
EOF
  fi
  touch "$work/stop"
  wait "$root_pid" || { sed 's/^/  root: /' "$work/root.log" >&2; fail "the package on $release ($recommends recommends)"; }
  sed 's/^/  /' "$work/root.log" | grep -v '^  $' || true
  echo "PASS: $release, $recommends recommends: the installed program showed its window"
done
