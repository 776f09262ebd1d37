#!/usr/bin/env bash
# Builds the Debian package twice from the same sources, each time from a copy
# of them in a folder of its own and into a build folder of its own, some
# seconds apart, and checks that the two packages are byte for byte the same.
# Where they differ, diffoscope (when installed) shows how.
# Usage: reproducible_test.sh SOURCE_DIR WORK_DIR SOURCE_DATE_EPOCH
set -euo pipefail
source_dir=$1 work=$2
# What a Debian build does: one time for the whole build, the last commit's.
export SOURCE_DATE_EPOCH=$3

rm -rf "$work"
mkdir -p "$work"

# The tree as git sees it, uncommitted changes and new files included, build
# folders and the like left out.
copy_sources() {
    local to=$1
    mkdir -p "$to"
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        tar --null --files-from=- --ignore-failed-read --create --file=-) |
        tar --extract --file=- --directory="$to"
}

# build SOURCES BUILD OUT: configure, build and pack the game alone.
build() {
    local sources=$1 build=$2 out=$3
    copy_sources "$sources"
    cmake -S "$sources" -B "$build" -DPWR_BUILD_TESTS=OFF -DPWR_BUILD_BENCHMARKS=OFF >/dev/null
    cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" >/dev/null
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
    echo "$out"/*.deb
}

first=$(build "$work/first/petalwingrunner" "$work/first/build" "$work/first/out")
# Clocks have moved on by now; wait a little more, so that no two builds can
# share a second.
sleep 2
second=$(build "$work/second place/sources" "$work/second place/b" "$work/second place/out")

if cmp "$first" "$second"; then
    echo "ok: both builds give $(sha256sum <"$first" | cut -d' ' -f1)"
    exit 0
fi
echo "the two builds differ: $first and $second" >&2
if command -v diffoscope >/dev/null; then
    diffoscope --text - "$first" "$second" >&2 || true
fi
exit 1
