#!/usr/bin/env bash
# `cmake --install` under a prefix of the user's choice puts the same files
# under it as the Debian package puts under /usr: the binary in games/, the
# desktop entry, metainfo, icons, manual page, licence and changelog.
# Usage: install_prefix_test.sh BUILD_DIR WORK_DIR PACKAGE_ROOT
set -euo pipefail
build=$1 work=$2 package_root=$3

rm -rf "$work"
prefix="$work/a prefix of my own"
cmake --install "$build" --prefix "$prefix" >/dev/null

files_under() { (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort); }
installed=$(files_under "$prefix")
packaged=$(files_under "$package_root/usr")
if [ "$installed" != "$packaged" ]; then
    echo "cmake --install and the package differ (< installed, > packaged):" >&2
    diff <(echo "$installed") <(echo "$packaged") >&2 || true
    exit 1
fi
[ -x "$prefix/games/petalwingrunner" ] || { echo "no binary in $prefix/games" >&2; exit 1; }
echo "ok: the same $(wc -l <<<"$installed") files under $prefix as in the package"
