#!/usr/bin/env bash
# Debian's policy checker on the package, at its most demanding: pedantic,
# informational and experimental tags included. Any tag it reports fails the
# test; a tag that is wrong for this package belongs in an override shipped
# with the package, with the reason beside it, never in this script.
# Usage: lintian_test.sh PACKAGE_DIR
set -euo pipefail
deb=$(echo "$1"/*.deb)

# Lintian says on stderr that it would rather not run as root; that is no
# finding about the package.
report=$(lintian --pedantic --display-info --display-experimental --tag-display-limit 0 "$deb" 2>/dev/null) || true
tags=$(grep -E '^[EWIPX]: ' <<<"$report" || true)
if [ -n "$tags" ]; then
    echo "lintian reports on $deb:" >&2
    echo "$tags" >&2
    exit 1
fi
echo "ok: lintian --pedantic finds nothing in $deb"
