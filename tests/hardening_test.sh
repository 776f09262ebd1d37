#!/usr/bin/env bash
# Checks that the game binary carries the hardening a Debian package would:
# PIE, full RELRO (GNU_RELRO plus BIND_NOW), the stack protector and
# fortified libc calls. Reads the ELF headers with binutils' readelf.
set -u
binary=$1
failures=0

expect() {
    local what=$1 pattern=$2 text=$3
    if grep -qE "$pattern" <<<"$text"; then
        echo "ok: $what"
    else
        echo "MISSING: $what" >&2
        failures=$((failures + 1))
    fi
}

header=$(readelf -hW "$binary") || exit 1
segments=$(readelf -lW "$binary") || exit 1
dynamic=$(readelf -dW "$binary") || exit 1
symbols=$(readelf --dyn-syms -W "$binary") || exit 1

expect "position-independent executable" 'Type:[[:space:]]+DYN' "$header"
expect "read-only relocations (GNU_RELRO)" 'GNU_RELRO' "$segments"
expect "immediate binding (BIND_NOW)" 'BIND_NOW|Flags:.*NOW' "$dynamic"
expect "stack protector" '__stack_chk_fail' "$symbols"
expect "fortified libc calls" '__[a-z]+_chk@' "$symbols"

[ "$failures" -eq 0 ]
