#!/usr/bin/env bash
# Checks an installed manual page: groff finds nothing to warn about, man
# renders it with the sections a player looks for, and it names this version.
# Usage: manual_page_test.sh PAGE.6.gz VERSION
set -euo pipefail
page=$1 version=$2
failures=0

fail() {
    echo "WRONG: $*" >&2
    failures=$((failures + 1))
}

[ -f "$page" ] || { echo "no manual page at $page" >&2; exit 1; }
gzip -t "$page" || fail "$page is not gzip-compressed"
warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "groff failed"
[ -z "$warnings" ] || fail "groff says: $warnings"

rendered=$(MANWIDTH=80 man --no-hyphenation -l "$page" 2>&1) || fail "man -l failed: $rendered"
for section in NAME SYNOPSIS DESCRIPTION KEYS 'EXIT STATUS' FILES VERSION; do
    grep -qx "$section" <<<"$rendered" || fail "no $section section"
done
grep -q "^PETALWINGRUNNER(6) " <<<"$rendered" || fail "not in section 6"
grep -q "PetalWingRunner $version" <<<"$rendered" || fail "does not name version $version"

[ "$failures" -eq 0 ] && echo "ok: $page"
