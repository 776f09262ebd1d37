#!/usr/bin/env bash
# Checks the package's control fields, and that apt could install it here: its
# dependencies were computed from the binary's libraries, it is filed under
# games, and apt resolves every dependency (a simulation, nothing changes).
# Usage: control_test.sh PACKAGE_DIR VERSION
set -euo pipefail
deb=$(echo "$1"/*.deb)
version=$2
failures=0

field() { dpkg-deb -f "$deb" "$1"; }
expect() {
    local what=$1 pattern=$2 text=$3
    if grep -qE "$pattern" <<<"$text"; then
        echo "ok: $what"
    else
        echo "WRONG: $what; got: $text" >&2
        failures=$((failures + 1))
    fi
}

depends=$(field Depends)
# Debian 13 renamed the library's package for its 64-bit time_t (liballegro5.2t64,
# which provides the old name), and dpkg-shlibdeps there names the new one.
expect "Depends names Allegro's core library" '(^|, )liballegro5\.2(t64)?( |,|$)' "$depends"
expect "Depends names the C++ runtime" '(^|, )libstdc\+\+6( |,|$)' "$depends"
expect "Section is games" '^games$' "$(field Section)"
expect "Version is the project's" "^${version//./\\.}\$" "$(field Version)"
expect "Maintainer has a name and an address" '^[^<]+ <[^@>]+@[^>]+>$' "$(field Maintainer)"
expect "Description has a summary line and a long part" '.+
 .+' "$(field Description)"

# The path must look like a path, or apt takes it for a package name.
if apt-get install --simulate --no-install-recommends "$(realpath "$deb")"; then
    echo "ok: apt resolves the package's dependencies"
else
    echo "WRONG: apt cannot install $deb" >&2
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
