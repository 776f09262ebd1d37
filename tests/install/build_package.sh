#!/usr/bin/env bash
# Builds the Debian package from a build folder into OUT_DIR and unpacks it
# into OUT_DIR/root, where the other package tests judge what a player would
# install. Nothing is installed on this machine.
# Usage: build_package.sh CPACK CPACK_CONFIG OUT_DIR
set -euo pipefail
cpack=$1 config=$2 out=$3

rm -rf "$out"
mkdir -p "$out"
# Built with the group-writable umask Debian 13 gives its users: what goes
# into the package must not depend on it.
umask 0002
"$cpack" --config "$config" -G DEB -B "$out"

shopt -s nullglob
debs=("$out"/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    echo "expected one .deb in $out, found ${#debs[@]}" >&2
    exit 1
fi
dpkg-deb -x "${debs[0]}" "$out/root"
echo "unpacked ${debs[0]} into $out/root"
