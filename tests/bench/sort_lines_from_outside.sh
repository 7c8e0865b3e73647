#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# The sort's own benchmark from outside: a wrong call prints the usage with status 2, a failure
# its message with status 1, and the order's checksum does not depend on the order lines came in.
set -euo pipefail
sort_lines=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

usage="usage: kverlin-sort-lines FILE [ROUNDS]"
printf 'b\na\nc\n' > "$dir/in.txt"
for call in "" "--help" "-h" "$dir/in.txt 0" "$dir/in.txt x" "$dir/in.txt 2 3"; do
  status=0
  # shellcheck disable=SC2086 # each call is split into its words on purpose
  "$sort_lines" $call > "$dir/out" 2> "$dir/err" || status=$?
  [ "$status" = 2 ] || fail "exit status $status for '$call'"
  [ "$(cat "$dir/err")" = "$usage" ] || fail "said '$(cat "$dir/err")' for '$call'"
  [ ! -s "$dir/out" ] || fail "printed '$(cat "$dir/out")' for '$call'"
done

status=0
"$sort_lines" "$dir/missing.txt" > /dev/null 2> "$dir/err" || status=$?
[ "$status" = 1 ] || fail "exit status $status for a missing file"
[ "$(cat "$dir/err")" = "Cannot open file $dir/missing.txt." ] || fail "said '$(cat "$dir/err")' for a missing file"

printf 'c\nb\na\n' > "$dir/reversed.txt"
"$sort_lines" "$dir/in.txt" 2 > "$dir/a"
"$sort_lines" "$dir/reversed.txt" > "$dir/b"
[ "$(grep -c '^sort ' "$dir/a")" = 2 ] || fail "not two rounds: $(cat "$dir/a")"
grep -q '^lines 3 order [0-9a-f]\{16\}$' "$dir/a" || fail "no order line: $(cat "$dir/a")"
[ "$(tail -n 1 "$dir/a")" = "$(tail -n 1 "$dir/b")" ] || fail "the order depends on the input's: $(tail -n 1 "$dir/a") $(tail -n 1 "$dir/b")"
echo "sort-lines from outside: ok"
