#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The benchmark under address-space limits from 0 up, in steps of STEP MiB, RUNS runs each, over
# a 50 MB file: every run works, or ends with a message on standard error and status 1. Never a
# signal, never a hang, never a half-written file. Below what the dynamic loader needs to map the
# libraries, the loader (status 127) or the kernel (at the smallest limits) ends the process,
# or refuses to start it (status 126, from prlimit),
# before any of it runs; that is accepted only while no run has started yet.
# Usage: memory_limits.sh BENCH MAKE_LINES [STEP_MIB [RUNS [LINES]]]   (LINES: the file, made before)
set -euo pipefail
bench=$1 make_lines=$2 step=${3:-8} runs=${4:-2} lines=${5:-}
dir=$(mktemp -d)
# The desktop's runtime files (dconf's) go elsewhere: the folder holds what a save leaves.
runtime=$(mktemp -d)
trap 'rm -rf "$dir" "$runtime"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$runtime

if [ -n "$lines" ]; then
  ln -s "$lines" "$dir/in.txt"
else
  "$make_lines" 1700000 1 > "$dir/in.txt"
fi
size=$(wc -c < "$dir/in.txt")
# Done after three steps in a row where every run worked: the failure point moves between runs.
started=false good_steps=0 first_good=
for ((mib = 0; ; mib += step)); do
  all_worked=true
  for ((run = 0; run < runs; run++)); do
    rm -f "$dir/out.txt"
    status=0
    timeout 120 prlimit --as=$((mib << 20)) "$bench" "$dir/in.txt" "$dir/out.txt" > "$dir/report" 2> "$dir/err" || status=$?
    last=$(grep -v -e '^QStandardPaths' -e '^$' "$dir/err" | tail -n 1 || true)
    case $status in
      0) started=true
         [ "$(wc -c < "$dir/out.txt")" = "$size" ] || fail "at $mib MiB: reported success, saved $(wc -c < "$dir/out.txt") of $size bytes" ;;
      1) started=true all_worked=false
         [ -n "$last" ] || fail "at $mib MiB: status 1 without a message" ;;
      # 126: the kernel refused the exec itself, with no room for the arguments and the
      # environment (a package build's is large).
      126|127|139) all_worked=false
         $started && fail "at $mib MiB: status $status after runs had started: $last" ;;
      124) fail "at $mib MiB: hung" ;;
      *) all_worked=false
         fail "at $mib MiB: status $status: $last" ;;
    esac
    # A failed save leaves no temporary beside its target.
    [ "$(ls "$dir" | grep -cv '^\(in.txt\|out.txt\|err\|report\)$')" = 0 ] || fail "at $mib MiB: left behind: $(ls "$dir")"
  done
  if $all_worked; then
    good_steps=$((good_steps + 1))
    [ -n "$first_good" ] || first_good=$mib
    if [ "$good_steps" = 3 ]; then
      echo "memory limits: ok; every run worked from $first_good MiB"
      exit 0
    fi
  else
    good_steps=0 first_good=
  fi
  [ "$mib" -lt 4096 ] || fail "no run worked under 4 GiB"
done
