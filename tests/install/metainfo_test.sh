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
# <developer_name>) and reports it as an unknown tag: before 1.0 a run that
# ends with the validator's own "issues found" status and reports that one
# issue, and nothing else but its count of it, is let pass. A crash, a usage
# error or a file it cannot read is no such run. Its messages are read in
# English.
known_to_validator_only_since_1_0='^ *I: [^ ]+: unknown-tag developer$'
# validate-tree heads the issues of each file it read with the file's name.
file_heading="^$app_id\\.metainfo\\.xml\$"
# Pedantic hints are no failure under --strict, and are only counted here.
its_count_of_that_one='^[^ ]* ?Validation failed: infos: 1(, pedantic: [0-9]+)?$'
issues_found_status=3
validator_version=$(appstreamcli --version | sed -n 's/^AppStream version: *//p')
validate() {
    local report status=0
    report=$(LC_ALL=C.UTF-8 appstreamcli "$@" 2>&1) || status=$?
    echo "$report"
    [ "$status" -eq 0 ] && return 0
    case $validator_version in
    0.*) ;;
    *) return 1 ;;
    esac
    if [ "$status" -ne "$issues_found_status" ]; then
        echo "(appstreamcli ended with status $status, not $issues_found_status for issues found)"
        return 1
    fi
    local allowed others
    allowed=$(grep -cE "$known_to_validator_only_since_1_0" <<<"$report" || true)
    others=$(grep -vE \
        "$known_to_validator_only_since_1_0|$its_count_of_that_one|$file_heading|^ *$" \
        <<<"$report" || true)
    if [ "$allowed" -ne 1 ] || [ -n "$others" ] ||
        ! grep -qE "$its_count_of_that_one" <<<"$report"; then
        return 1
    fi
    echo "(AppStream $validator_version: the unknown-tag developer report let pass)"
}

[ -f "$metainfo" ] || { echo "no metainfo at $metainfo" >&2; exit 1; }
validate validate --strict --no-net "$metainfo" || fail "appstreamcli validate"
validate validate-tree --strict --no-net "$root" || fail "appstreamcli validate-tree"

# Releases are listed newest first.
newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$newest" = "$version" ] || fail "newest release is '$newest', the build is $version"

[ "$failures" -eq 0 ] && echo "ok: $metainfo"
