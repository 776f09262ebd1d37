#!/usr/bin/env bash
# Checks the cross-built package against the build machine's: it is named and
# marked for its own architecture, its game is a program for that machine, it
# holds the same files with the same modes, owners and dates (the dates come
# from SOURCE_DATE_EPOCH in both), its control fields agree but for those
# that depend on the machine, and no folder of this build reached the binary.
# Usage: package_matches_native_test.sh PACKAGE_DIR NATIVE_PACKAGE_DIR ARCH SOURCE_DIR BUILD_DIR
set -euo pipefail
package_dir=$1 native_dir=$2 arch=$3 source_dir=$4 build_dir=$5
failures=0
wrong() {
    echo "WRONG: $*" >&2
    failures=$((failures + 1))
}

shopt -s nullglob
debs=("$package_dir"/*.deb)
native=("$native_dir"/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one .deb in $package_dir, found ${#debs[@]}" >&2; exit 1; }
[ ${#native[@]} -eq 1 ] || {
    echo "expected the build machine's .deb in $native_dir (run its package_build), found ${#native[@]}" >&2
    exit 1
}
deb=${debs[0]} native=${native[0]}

field() { dpkg-deb -f "$1" "$2"; }
expected_name="$(field "$deb" Package)_$(field "$deb" Version)_${arch}.deb"
[ "$(basename "$deb")" = "$expected_name" ] && echo "ok: named $expected_name" ||
    wrong "named $(basename "$deb"), not $expected_name"
[ "$(field "$deb" Architecture)" = "$arch" ] && echo "ok: Architecture is $arch" ||
    wrong "Architecture is $(field "$deb" Architecture), not $arch"
[ "$(field "$native" Architecture)" != "$arch" ] ||
    wrong "the build machine's package $native is for $arch too: not a native one"

# The game as the package ships it, for the package's machine.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
binary=$root/usr/games/petalwingrunner
machine=$(readelf -hW "$binary" | sed -n 's/^ *Machine: *//p')
case $arch in
arm64) expected_machine=AArch64 ;;
*) expected_machine="(no ELF machine known for $arch)" ;;
esac
[ "$machine" = "$expected_machine" ] && echo "ok: the game is an $machine program" ||
    wrong "the game is an '$machine' program, not $expected_machine"

# Every entry with its mode, owner, date and path; sizes differ by machine.
listing() { dpkg-deb -c "$1" | awk '{ $3 = ""; print }'; }
if diff <(listing "$native") <(listing "$deb"); then
    echo "ok: the same files, modes, owners and dates as $(basename "$native")"
else
    wrong "the file lists differ (< the build machine's, > this one's)"
fi
for name in Package Version Section Priority Maintainer Description; do
    [ "$(field "$deb" "$name")" = "$(field "$native" "$name")" ] ||
        wrong "$name differs from the build machine's package"
done
echo "ok: the control fields agree"

# -ffile-prefix-map applies to the cross build as to the native one.
for folder in "$source_dir" "$build_dir"; do
    if grep -qF "$folder" "$binary"; then
        wrong "the binary names the folder $folder"
    fi
done
echo "checked: no build folder named in the binary"

[ "$failures" -eq 0 ]
