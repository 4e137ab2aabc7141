#!/usr/bin/env bash
# installed.sh SOURCE_DIR SCRIPT STORY: builds the Debian package (make deb, which rebuilds only
# what changed), installs it with apt as a user would, and runs one story of tests/e2e/SCRIPT on
# the installed /usr/bin/corvantis. Installing needs root; without it the test is skipped (77).
set -euo pipefail
src=$1 script=$2 story=$3
if ((EUID != 0)); then
  echo "SKIP: installing the package needs root"
  exit 77
fi

make -C "$src" deb
debs=("$src"/build-deb/corvantis_*.deb)
((${#debs[@]} == 1)) || { echo "FAIL: make deb left ${#debs[@]} packages: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}

# --reinstall: a package of the same version built from changed sources must replace the old.
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y -q --reinstall "$deb"; then
  # A dependency not installed yet may need package lists newer than the machine's.
  apt-get update -qq
  apt-get install -y -q --reinstall "$deb"
fi

[[ $(command -v corvantis) == /usr/bin/corvantis ]] || { echo "FAIL: corvantis is not /usr/bin/corvantis on PATH" >&2; exit 1; }
cmp -s <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/corvantis) /usr/bin/corvantis \
  || { echo "FAIL: /usr/bin/corvantis is not the program in $deb" >&2; exit 1; }

exec python3 "$src/tests/e2e/$script" --exe /usr/bin/corvantis --case "$story"
