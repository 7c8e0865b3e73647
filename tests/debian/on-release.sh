#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# Usage: on-release.sh RELEASE OUT_DIR
# The source package of Debian RELEASE (bookworm, trixie, sid) as Debian's build daemons and
# testers take it, each step in a clean RELEASE root:
#  1. the build dependencies from debian/control only; the build as a normal user with the
#     network cut, tests included; lintian --pedantic on the .changes, where an error or a
#     warning fails; a second build in another folder, later, with another umask, time zone
#     and locale, whose .debs must be the same bytes (diffoscope says why where they are not;
#     KV_REPRODUCE=0 leaves this out);
#  2. the .deb installed as a user installs it, removed and purged: nothing of it may be left,
#     as piuparts checks; then installed again and tested by autopkgtest;
#  3. the installed program's window, with and without recommends (package-check.sh).
# The source package and what the build made land in OUT_DIR.
set -euo pipefail
release=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
jobs=${JOBS:-$(nproc)}
# KV_REPRODUCE=0 leaves out the second build, which CI makes on one release only;
# KV_BUILD_OPTIONS adds to the first build's DEB_BUILD_OPTIONS (nocheck, say).
reproduce=${KV_REPRODUCE:-1}
step() { echo "on-release.sh: $release: $1 took $(($SECONDS - $2)) s"; }

# KV_REUSE_BUILD=1 takes the source package and the build of an earlier run from OUT_DIR and
# starts at the install.
if [ "${KV_REUSE_BUILD:-0}" = 1 ]; then
  dsc=$(cd "$out/src" && ls kverlin_*.dsc)
else
rm -rf "$out" && mkdir -p "$out/src" "$out/debs"
"$here/source-package.sh" "$out/src" "$release" > /dev/null
rm -rf "$out/src"/kverlin-*/
dsc=$(cd "$out/src" && ls kverlin_*.dsc)

start=$SECONDS
"$here/fresh-root.sh" "$release" -b "$out/src:/srcpkg" -b "$out/debs:/out" "
  export DEBIAN_FRONTEND=noninteractive
  apt-get -qq update
  # useradd is no longer in every root: unstable's leaves passwd out.
  apt-get -qq install -y --no-install-recommends dpkg-dev lintian passwd > /dev/null
  apt-get -qq build-dep -y --no-install-recommends /srcpkg/$dsc > /dev/null
  useradd --create-home builder
  build() { # FOLDER UMASK TZ LOCALE OPTIONS
    mkdir -p \"\$1\" && cp /srcpkg/* \"\$1\"/ && chown -R builder: \"\$1\"
    # unshare as root: a normal user may not cut the network; the build then runs as builder.
    unshare --net runuser -u builder -- env -i HOME=/home/builder PATH=/usr/bin:/bin \
      TZ=\"\$3\" LC_ALL=\"\$4\" DEB_BUILD_OPTIONS=\"parallel=$jobs \$5\" \
      sh -c \"umask \$2 && cd '\$1' && dpkg-source -x $dsc tree > /dev/null && cd tree && dpkg-buildpackage -us -uc\" \
      > \"\$1/build.log\" 2>&1 || { tail -n 200 \"\$1/build.log\"; echo \"FAIL: the build in \$1\"; return 1; }
    # What the tests skipped, and why.
    grep -E 'tests passed|SKIPPED: |\\(Skipped\\)' \"\$1/build.log\" || true
  }
  t=\$SECONDS
  build /home/builder/a 022 UTC C.UTF-8 '${KV_BUILD_OPTIONS:-}'
  echo \"on-release.sh: $release: the build, tests included, took \$((SECONDS - t)) s\"
  cp /home/builder/a/*.deb /home/builder/a/*.changes /home/builder/a/*.buildinfo /home/builder/a/build.log /out/
  # A lintian failure is told at the end: the second build still runs.
  linted=0
  if lintian --pedantic --display-info --fail-on error,warning /home/builder/a/*.changes; then
    echo 'PASS: lintian --pedantic: no error or warning'
  else linted=1; echo 'FAIL: lintian --pedantic found an error or a warning'; fi
  [ $reproduce = 1 ] || exit \$linted
  # The tests do not change what is built: the second build leaves them out.
  t=\$SECONDS
  build /var/tmp/a/much/longer/folder 002 Asia/Tokyo C 'nocheck'
  echo \"on-release.sh: $release: the second build took \$((SECONDS - t)) s\"
  same=1
  for deb in /home/builder/a/*.deb; do
    other=/var/tmp/a/much/longer/folder/\$(basename \"\$deb\")
    cmp \"\$deb\" \"\$other\" || { same=0; echo \"FAIL: \$(basename \"\$deb\") differs between the two builds\"; }
  done
  if [ \$same = 0 ]; then
    apt-get -qq install -y --no-install-recommends diffoscope-minimal > /dev/null || true
    for deb in /home/builder/a/*.deb; do
      diffoscope --text - \"\$deb\" /var/tmp/a/much/longer/folder/\$(basename \"\$deb\") | head -200 || true
    done
    exit 1
  fi
  echo 'PASS: the two builds gave the same bytes'
  exit \$linted
" 2>&1 | sed 's/^/  /'
step "the build, lintian and the second build" $start
fi

start=$SECONDS
"$here/fresh-root.sh" "$release" -b "$out/src:/srcpkg" -b "$out/debs:/debs" "
  export DEBIAN_FRONTEND=noninteractive
  apt-get -qq update
  apt-get -qq install -y --no-install-recommends autopkgtest dpkg-dev > /dev/null
  # What is on the system, apart from apt's and dpkg's own records, caches and logs.
  state() {
    find / -xdev \\( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /run -o -path /srcpkg -o -path /debs \
      -o -path /var/cache -o -path /var/log -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /root \\) -prune -o -print |
      sort
  }
  # The package's dependencies are in place first (an install and a purge of the package bring
  # them), so that what the package's own install, remove and purge do is all that changes:
  # apt keeps some of what they bring (systemd, which Debian 13 protects), and that is theirs.
  deb=\$(ls /debs/kverlin_*.deb)
  apt-get -qq install -y \"\$deb\" > /dev/null
  dpkg --purge kverlin > /dev/null
  state > /tmp/before
  apt-get -qq install -y \"\$deb\" > /dev/null
  dpkg-query -W -f='installed: \${Package} \${Version}\n' kverlin
  test -x /usr/bin/kverlin
  apt-get -qq remove -y kverlin > /dev/null
  # With no conffiles the remove leaves nothing for apt to purge: dpkg is told directly.
  dpkg --purge kverlin > /dev/null
  ! dpkg-query -W kverlin 2> /dev/null || { echo 'FAIL: dpkg still knows kverlin after the purge'; exit 1; }
  state > /tmp/after
  if ! diff -u /tmp/before /tmp/after; then echo 'FAIL: install, remove and purge left the above'; exit 1; fi
  echo 'PASS: install, remove and purge left nothing behind'
  apt-get -qq install -y \"\$deb\" > /dev/null
  # The tests of the source package against the package installed, not a build of it.
  autopkgtest --no-built-binaries /srcpkg/$dsc -- null
" 2>&1 | sed 's/^/  /'
step "install, purge and autopkgtest" $start

start=$SECONDS
debs=("$out"/debs/kverlin_*.deb)
"$here/package-check.sh" "$release" "${debs[0]}" "$out/shots"
step "the window with and without recommends" $start
