#!/usr/bin/env bash
# Checks the unpacked package's AppStream metainfo: appstreamcli finds no issue
# in it short of pedantic hints (offline, so URLs go unchecked), nor over the
# whole tree, where its launchable must name a desktop entry the package ships;
# and its newest release is this build's version.
# Usage: metainfo_test.sh ROOT APP_ID VERSION
set -euo pipefail
root=$1 app_id=$2 version=$3
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
failures=0

fail() {
    echo "WRONG: $*" >&2
    failures=$((failures + 1))
}

[ -f "$metainfo" ] || { echo "no metainfo at $metainfo" >&2; exit 1; }
appstreamcli validate --strict --no-net "$metainfo" || fail "appstreamcli validate"
appstreamcli validate-tree --strict --no-net "$root" || fail "appstreamcli validate-tree"

# Releases are listed newest first.
newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$newest" = "$version" ] || fail "newest release is '$newest', the build is $version"

[ "$failures" -eq 0 ] && echo "ok: $metainfo"
