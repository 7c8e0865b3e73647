#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Usage: fresh-root.sh RELEASE [-b HOST_PATH:ROOT_PATH]... COMMAND...
# Runs COMMAND as root, with bash, in a clean Debian RELEASE (bookworm, trixie, ...) root: the
# machine a new user starts from. The root comes from mmdebstrap with this machine's own apt
# sources, only the suite names changed, so no host is named here. The bare root's tarball is
# cached, since nothing of the project is in it; every call unpacks a new root from it and
# throws that away afterwards. The packages apt downloads are cached too: apt checks each
# against the signed index before it installs it. -b binds a host folder or file into the root
# (the source tree, a built package, the X socket). /src is a copy of the project's files,
# committed or not, ignored ones left out.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "fresh-root.sh: needs root (mmdebstrap, chroot, mounts)" >&2; exit 2; }
release=$1
shift
binds=()
while [ "${1:-}" = -b ]; do binds+=("$2"); shift 2; done
[ $# -gt 0 ] || { echo "usage: fresh-root.sh RELEASE [-b HOST:ROOT]... COMMAND..." >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
cache=${KV_ROOT_CACHE:-/var/cache/kverlin-roots}
tarball=$cache/$release.tar
archives=$cache/$release-archives
# A week-old root is made again, so that its own packages do not lag far behind the release.
max_age_days=7

host_codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

# "deb URI SUITE COMPONENTS" lines for RELEASE from the sources apt uses here: the host's own
# suites (bookworm, bookworm-updates, bookworm-security) with its codename swapped for RELEASE.
# Unstable has neither updates nor security suites: only the release's own is taken.
sources_for() {
  local only_main=0
  case $1 in sid|unstable) only_main=1 ;; esac
  apt-get indextargets --format '$(SITE) $(CODENAME) $(COMPONENT)' 'Created-By: Packages' |
    awk -v host="$host_codename" -v rel="$1" -v only_main=$only_main '
      $2 == host || (!only_main && index($2, host "-") == 1) {
        suite = rel substr($2, length(host) + 1)
        key = $1 " " suite
        if (!(key in comps)) order[++n] = key
        if (index(" " comps[key] " ", " " $3 " ") == 0) comps[key] = comps[key] " " $3
      }
      END { for (i = 1; i <= n; i++) print "deb " order[i] comps[order[i]] }'
}

make_tarball() {
  mkdir -p "$cache"
  local -a sources
  mapfile -t sources < <(sources_for "$release")
  [ ${#sources[@]} -gt 0 ] || { echo "fresh-root.sh: no Debian source in apt's configuration" >&2; exit 1; }
  echo "fresh-root.sh: making a $release root from: ${sources[*]}" >&2
  # make runs the project's own commands; ca-certificates lets apt use https sources.
  # Unstable's Release file is valid for a week only; a mirror that serves a fixed snapshot
  # serves it past that, and apt in the root would refuse it. The signature is still checked.
  local -a opts=()
  case $release in sid|unstable) opts=(--aptopt='Acquire::Check-Valid-Until "false"') ;; esac
  mmdebstrap --quiet --variant=apt --include=make,ca-certificates "${opts[@]}" "$release" "$cache/$release.new.tar" "${sources[@]}"
  mv "$cache/$release.new.tar" "$tarball"
}

if [ ! -s "$tarball" ] || [ -n "$(find "$tarball" -mtime +$max_age_days)" ]; then make_tarball; fi
mkdir -p "$archives"

# Each root's apt gets a folder of its own, linked from the cache: apt takes the folder's lock
# without waiting, and two roots at once (two checks on one machine) would fail on it. What it
# downloads goes back into the cache afterwards.
root=$(mktemp -d /var/tmp/kverlin-root.XXXXXX)
debs=$(mktemp -d "$cache/$release-run.XXXXXX")
# apt downloads as its own user, which must reach the folder.
chmod 0755 "$debs"
cleanup() {
  find "$debs" -maxdepth 1 -name '*.deb' -exec ln -t "$archives" {} + 2> /dev/null || true
  rm -rf --one-file-system "$root" "$debs"
}
trap cleanup EXIT
find "$archives" -maxdepth 1 -name '*.deb' -exec ln -t "$debs" {} +
mkdir -p "$debs/partial"
tar -C "$root" -xf "$tarball"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/src"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
   xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
   tar -c --null -T - -f -) | tar -C "$root/src" -xf -

bind_lines=""
for b in "${binds[@]}"; do
  host_path=${b%%:*} root_path=${b#*:}
  # Made once the root's own mounts are in place, so that a point under /tmp is on its tmpfs.
  if [ -d "$host_path" ]; then
    bind_lines+="mkdir -p '$root$root_path'"$'\n'
  else
    bind_lines+="mkdir -p '$(dirname "$root$root_path")'; touch '$root$root_path'"$'\n'
  fi
  bind_lines+="mount --bind '$host_path' '$root$root_path'"$'\n'
done

# A mount namespace of its own takes every mount away when the command ends, and a PID
# namespace ends whatever the command left running (a D-Bus daemon, an Xvfb).
unshare --mount --pid --fork --kill-child bash -euo pipefail -c "
  mount --make-rprivate /
  # The root a mount of its own, as on a machine: tools that change the propagation of / (unshare
  # with a mount namespace) need one.
  mount --bind '$root' '$root'
  mount -t proc proc '$root/proc'
  mount --rbind /sys '$root/sys'
  mount --rbind /dev '$root/dev'
  mount -t tmpfs -o mode=1777 tmpfs '$root/tmp'
  mount --bind '$debs' '$root/var/cache/apt/archives'
  $bind_lines
  exec chroot '$root' /usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    CI=\"\${CI:-}\" LANG=C.UTF-8 bash -euo pipefail -c \"\$0\"
" "$*"
