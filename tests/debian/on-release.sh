#!/usr/bin/env bash
# Usage: on-release.sh RELEASE OUT_DIR
# What a new user of Debian RELEASE meets: in a clean RELEASE root, `make test` installs what is
# missing, builds and runs every test, `make test-orca` has the release's own Orca read the
# program, and `make lint-package` builds the release's own package and checks it with that
# release's lintian. The package lands in OUT_DIR and is then installed into clean roots of
# RELEASE by package-check.sh; its windows' pictures go to OUT_DIR/shots.
set -euo pipefail
release=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out" && mkdir -p "$out"
start=$SECONDS
"$here/fresh-root.sh" "$release" -b "$out:/out" '
  cd /src
  make test
  orca_start=$SECONDS
  make test-orca
  echo "on-release.sh: make test-orca took $((SECONDS - orca_start)) s"
  make lint-package
  cp build/kverlin_*.deb /out/'
echo "on-release.sh: make test, make test-orca and make lint-package on $release took $((SECONDS - start)) s"
debs=("$out"/kverlin_*.deb)
"$here/package-check.sh" "$release" "${debs[0]}" "$out/shots"
