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

# The metainfo is written for AppStream 1.0, Debian 13's. Debian 12's 0.16
# reads it, but its validator knows no <developer> (1.0's form of the old
# <developer_name>) and reports it as an unknown tag: before 1.0 that one
# issue, and no other, is let pass.
known_to_validator_only_since_1_0='^ *I: [^ ]+: unknown-tag developer$'
validator_version=$(appstreamcli --version | sed -n 's/^AppStream version: *//p')
validate() {
    local report
    if report=$(appstreamcli "$@" 2>&1); then
        echo "$report"
        return 0
    fi
    echo "$report"
    case $validator_version in
    0.*) ;;
    *) return 1 ;;
    esac
    # Pedantic hints are no failure under --strict, and are left out here too.
    ! grep -E '^ *[EWI]: ' <<<"$report" | grep -qvE "$known_to_validator_only_since_1_0" &&
        echo "(AppStream $validator_version: the unknown-tag developer report let pass)"
}

[ -f "$metainfo" ] || { echo "no metainfo at $metainfo" >&2; exit 1; }
validate validate --strict --no-net "$metainfo" || fail "appstreamcli validate"
validate validate-tree --strict --no-net "$root" || fail "appstreamcli validate-tree"

# Releases are listed newest first.
newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$newest" = "$version" ] || fail "newest release is '$newest', the build is $version"

[ "$failures" -eq 0 ] && echo "ok: $metainfo"
