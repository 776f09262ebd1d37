#!/bin/sh
# Usage: rules_include_test.sh CXX SRC_DIR SOURCE...
# Fails when any of the rules' sources reaches an Allegro header, directly or
# through another header: each is preprocessed with the rules' own include
# folder and the compiler's default ones (where Debian puts Allegro's headers
# too), and every header it pulls in is listed by the compiler itself.
set -eu
cxx=$1
src=$2
shift 2
status=0
for source in "$@"; do
    deps=$("$cxx" -std=c++20 -I"$src" -M -MT rules "$src/../$source") || {
        echo "$source does not preprocess" >&2
        exit 1
    }
    found=$(printf '%s\n' "$deps" | tr ' \\' '\n\n' | grep -E '(^|/)allegro5/' || true)
    if [ -n "$found" ]; then
        echo "$source reaches Allegro's headers:" >&2
        printf '  %s\n' $found >&2
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "$# rules sources, no Allegro header among their includes"
exit "$status"
