#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Usage: source-package.sh OUT_DIR [RELEASE]
# Makes the source package in OUT_DIR: the orig tarball with `git archive` (the tree as
# committed, with any changes to tracked files), debian/ beside it, and the .dsc. A RELEASE
# (bookworm, trixie) puts its build first in debian/changelog as 1.0-1~deb12 or 1.0-1~deb13,
# as Debian's local builds and backports do: it sorts below 1.0-1, and ~deb12 below ~deb13, so
# an upgrade of the system takes the next release's build. Without one, or for unstable, the
# version is the changelog's own. The new entry is dated a second after the one below it, so the
# build's time stamps, taken from the changelog, stay the same whenever it is made.
# Prints the path of the unpacked tree.
set -euo pipefail
out=$1 release=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
cd "$src"
name=$(dpkg-parsechangelog -S Source)
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
tree=$(git stash create 2> /dev/null || true)
tree=${tree:-HEAD}

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "${out:?}/$name-$upstream" "$out/${name}_"*
git archive --format=tar --prefix="$name-$upstream/" "$tree" -- . ':(exclude)debian' |
  xz -6 -T1 > "$out/${name}_$upstream.orig.tar.xz"
tar -C "$out" -xf "$out/${name}_$upstream.orig.tar.xz"
git archive --format=tar "$tree" -- debian | tar -C "$out/$name-$upstream" -xf -

case $release in
  ''|sid|unstable) ;;
  *)
    number=$(distro-info --series="$release" -r 2> /dev/null || true)
    if [ -z "$number" ]; then
      case $release in bookworm) number=12 ;; trixie) number=13 ;; forky) number=14 ;;
        *) echo "source-package.sh: no Debian version known for $release" >&2; exit 2 ;; esac
    fi
    number=${number%%.*}
    changelog=$out/$name-$upstream/debian/changelog
    {
      echo "$name ($version~deb$number) $release; urgency=medium"
      echo
      echo "  * Built for Debian $number ($release)."
      echo
      echo " -- $(dpkg-parsechangelog -l "$changelog" -S Maintainer)  $(date -u -R -d "@$(($(dpkg-parsechangelog -l "$changelog" -S Timestamp) + 1))")"
      echo
      cat "$changelog"
    } > "$changelog.new"
    mv "$changelog.new" "$changelog"
    ;;
esac

(cd "$out" && dpkg-source --build "$name-$upstream" > /dev/null)
echo "$out/$name-$upstream"
