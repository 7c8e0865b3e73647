#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The program under a window manager (openbox) on Xvfb, read with xprop: the main window offers
# no maximize; the author box, the failure box and the file dialog stand over the main window
# (WM_TRANSIENT_FOR), as dialogs without minimize or maximize, and minimizing a box takes the
# main window with it and restoring the main window brings the box back, so no box is lost.
# Usage: kverlin-wm.sh [PROGRAM]   (default: kverlin on the PATH)
set -euo pipefail
program=${1:-kverlin}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e-common.sh"
need Xvfb xdotool xprop openbox

begin_work app_pid wm_pid xvfb_pid

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
start_xvfb
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
openbox > "$work/wm.log" 2>&1 &
wm_pid=$!
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id'; }
poll 10 "openbox" wm_up
(cd "$work" && exec env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u WAYLAND_DISPLAY -u QT_QPA_PLATFORMTHEME \
  QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 "$program" > "$work/app.log" 2>&1) &
app_pid=$!
poll 10 "main window" window_named 'Кверлин v1.0 - Home Edition'
main=$found

# _MOTIF_WM_HINTS: flags, functions, decorations. Minimize is 0x8 and 0x20, maximize 0x10 and 0x40.
motif() { xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.*= //p' | tr -d ' '; }
offers() { # offers WINDOW FUNCTION DECORATION: the hints leave the button on
  local functions decorations
  IFS=, read -r _ functions decorations _ <<< "$(motif "$1")"
  (( (functions & $2) || (decorations & $3) ))
}
allowed() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS; }
state() { xprop -id "$1" WM_STATE | sed -n 's/.*window state: //p'; }
[ -n "$(motif "$main")" ] || fail "the main window has no _MOTIF_WM_HINTS"
offers "$main" 0x10 0x40 && fail "the main window's hints offer maximize: $(motif "$main")"
offers "$main" 0x8 0x20 || fail "the main window's hints take away minimize: $(motif "$main")"
allowed "$main" | grep -q MAXIMIZE && fail "openbox lets the main window maximize: $(allowed "$main")"

main_hex=$(printf '0x%x' "$main")
# Each box or dialog titled $1: over the main window, a modal dialog without minimize or maximize.
check_box() {
  local box=$found
  [ "$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*# //p')" = "$main_hex" ] \
    || fail "\"$1\" stands over $(xprop -id "$box" WM_TRANSIENT_FOR), not the main window $main_hex"
  xprop -id "$box" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG || fail "\"$1\" is no dialog"
  xprop -id "$box" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL || fail "\"$1\" is not modal"
  offers "$box" 0x18 0x60 && fail "\"$1\" offers minimize or maximize: $(motif "$box")"
  return 0
}

# The author box; minimized, it takes the main window along, and comes back with it.
click 213 250
poll 10 'the author box' window_named Information
check_box Information
box=$found
xdo windowminimize "$box"
iconic() { [ "$(state "$1")" = Iconic ]; }
poll 10 "the main window minimized with its box" iconic "$main"
xdo windowactivate "$main" || true
normal() { [ "$(state "$1")" = Normal ]; }
poll 10 "the box back with the main window" normal "$box"
xdo windowfocus --sync "$box"
xdo key Return
poll 10 "closing of the author box" no_window_named Information

# The open dialog, and the failure box of a name that names no file.
click 45 250
poll 10 'the open dialog' window_named Open
check_box Open
xdo windowfocus --sync "$found"
xdo type --delay 8 "$work/missing.txt"
xdo key Return
poll 10 'the failure box' window_named 'Kverlin v1.0'
check_box 'Kverlin v1.0'
xdo windowfocus --sync "$found"
xdo key Return
poll 10 "closing of the failure box" no_window_named 'Kverlin v1.0'
kill -0 "$app_pid" 2> /dev/null || fail "the program ended"
echo "window manager: ok"
