#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# conformance.sh DIR SORT_FILES: the UCA conformance test for the CLDR root order, from Debian's
# source package of ICU, fetched once into DIR through the machine's own apt sources, then
# sorted shuffled by differential.py --conformance.
set -euo pipefail
dir=$1 sort_files=$2
name=CollationTest_NON_IGNORABLE_SHORT.txt
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"
if [ ! -s "$dir/$name" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
  # The source entries of the binary ones apt already has, in a configuration of our own: the
  # machine's stays as it is.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" > "$work/sources.list.d/$(basename "$f")"
  done
  if [ -s /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$work/sources.list"
  else
    : > "$work/sources.list"
  fi
  apt=(apt-get -q -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/sources.list.d"
       -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
  # Where the network is cut (a package's build, as Debian's build daemons run it) the test
  # cannot have its strings: it skips, saying so, rather than fail or pass unseen.
  offline() {
    local why
    why=$(grep -hE -m1 'Temporary failure resolving|Could not resolve|Network is unreachable|Could not connect|No route to host' \
      "$work"/*.log) || return 1
    echo "SKIPPED: no network to fetch the conformance test from ICU's source package: $why"
  }
  "${apt[@]}" update > "$work/update.log" 2>&1 || { offline && exit 77; cat "$work/update.log"; exit 1; }
  # The version of ICU the program runs with.
  icu=$(dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' 'libicu[0-9]*' | sed -n 's/^ii *//p' | head -n1)
  version=$(dpkg-query -W -f='${source:Version}' "$icu")
  (cd "$work/src" && "${apt[@]}" source --download-only "icu=$version" > "$work/source.log" 2>&1) ||
    { offline && exit 77; cat "$work/source.log"; exit 1; }
  tar -xf "$(ls "$work"/src/icu_*.orig.tar.* | grep -v "\.asc$")" --wildcards --no-anchored -O "*/testdata/$name" > "$work/$name"
  test -s "$work/$name"
  mv "$work/$name" "$dir/$name"
fi
exec /usr/bin/python3 "$here/differential.py" "$sort_files" --conformance "$dir/$name"
