#!/usr/bin/env bash
# Checks the unpacked package's desktop entry: desktop-file-validate finds
# nothing to say about it, and its Exec and Icon name a binary (in /usr/games,
# on Debian's default PATH) and icons that the package ships.
# Usage: desktop_entry_test.sh ROOT APP_ID ICON_PNG_SIZE
set -euo pipefail
root=$1 app_id=$2 png_size=$3
entry=$root/usr/share/applications/$app_id.desktop
failures=0

fail() {
    echo "WRONG: $*" >&2
    failures=$((failures + 1))
}

[ -f "$entry" ] || { echo "no desktop entry at $entry" >&2; exit 1; }
# It exits 0 on mere warnings and hints; those are worth fixing too.
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed"
[ -z "$report" ] || fail "desktop-file-validate says: $report"

value() { sed -n "s/^$1=//p" "$entry"; }
exec_line=$(value Exec)
icon=$(value Icon)
[ -x "$root/usr/games/$exec_line" ] || fail "Exec=$exec_line is not a binary in /usr/games"
for path in "scalable/apps/$icon.svg" "${png_size}x${png_size}/apps/$icon.png"; do
    [ -f "$root/usr/share/icons/hicolor/$path" ] || fail "Icon=$icon: no hicolor/$path"
done
grep -qx 'Categories=Game;ArcadeGame;' "$entry" || fail "not listed under Game and ArcadeGame"

[ "$failures" -eq 0 ] && echo "ok: $entry"
