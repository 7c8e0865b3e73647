#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The benchmark from outside: a generated file round-trips sorted, and failures reach standard
# error as the failure box shows them, with exit status 1.
set -euo pipefail
bench=$1 make_lines=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$make_lines" 2000 3 > "$dir/in.txt"
"$bench" "$dir/in.txt" "$dir/out.txt" > "$dir/report"
grep -q '^lines     2000$' "$dir/report" || fail "wrong line count: $(cat "$dir/report")"
[ "$(wc -c < "$dir/in.txt")" = "$(wc -c < "$dir/out.txt")" ] || fail "saved file differs in size"
[ "$(LC_ALL=C sort "$dir/in.txt" | md5sum)" = "$(LC_ALL=C sort "$dir/out.txt" | md5sum)" ] || fail "saved lines differ"
[ "$(tr -cd '\n' < "$dir/out.txt" | wc -c)" = 2000 ] && [ "$(tr -cd '\r' < "$dir/out.txt" | wc -c)" = 2000 ] \
  || fail "not CR LF after every line"

expect_failure() {
  local want=$1; shift
  local status=0
  "$bench" "$@" > /dev/null 2> "$dir/err" || status=$?
  [ "$status" = 1 ] || fail "exit status $status for $*"
  # Qt may put its own notices before the message.
  [ "$(tail -n 1 "$dir/err")" = "$want" ] || fail "said '$(cat "$dir/err")', not '$want'"
}
expect_failure "Cannot open file $dir/missing.txt." "$dir/missing.txt" "$dir/x.txt"
expect_failure "Cannot create file $dir/no/x.txt." "$dir/in.txt" "$dir/no/x.txt"
cp "$dir/out.txt" "$dir/keep.txt"
( ulimit -f 16; expect_failure "Stream write error." "$dir/in.txt" "$dir/keep.txt" )
cmp -s "$dir/out.txt" "$dir/keep.txt" || fail "a failed save changed the old file"
[ "$(ls "$dir" | sort | tr '\n' ' ')" = "err in.txt keep.txt out.txt report " ] || fail "left behind: $(ls "$dir")"
echo "bench from outside: ok"
