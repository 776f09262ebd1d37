#!/usr/bin/env bash
# Checks that the game binary carries the hardening a Debian package would:
# PIE, full RELRO (GNU_RELRO plus BIND_NOW), the stack protector and
# fortified libc calls; that every unit of it was compiled with stack clash
# protection and its machine's control-flow protection, as the compiler
# recorded in the debug information (the binary needs no large frame for the
# first, nor C start files with marks for the second, so neither may show in
# the code); and, where the toolchain links control-flow marks at all
# (MARKS_LINKED is ON), that the binary carries them. Reads the ELF file with
# binutils' readelf; g++ records its options, clang does not.
# Usage: hardening_test.sh BINARY MARKS_LINKED
set -u
binary=$1 marks_linked=$2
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
notes=$(readelf -nW "$binary") || exit 1
producers=$(readelf --debug-dump=info "$binary" 2>/dev/null | grep 'DW_AT_producer' || true)

expect "position-independent executable" 'Type:[[:space:]]+DYN' "$header"
expect "read-only relocations (GNU_RELRO)" 'GNU_RELRO' "$segments"
expect "immediate binding (BIND_NOW)" 'BIND_NOW|Flags:.*NOW' "$dynamic"
expect "stack protector" '__stack_chk_fail' "$symbols"
expect "fortified libc calls" '__[a-z]+_chk@' "$symbols"

machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
case $machine in
*X86-64* | *80386*) option=-fcf-protection option_recorded='-fcf-protection(=full)?'
    mark='x86 feature: IBT, SHSTK' ;;
AArch64) option=-mbranch-protection=standard option_recorded=$option
    mark='AArch64 feature: BTI, PAC' ;;
*)
    echo "MISSING: a control-flow protection known for '$machine'" >&2
    exit 1
    ;;
esac

units=$(grep -c 'GNU ' <<<"$producers")
if [ "$units" -eq 0 ]; then
    echo "MISSING: debug information naming the compiler's options" >&2
    failures=$((failures + 1))
fi
# Each option as given, and as g++ records it (it spells out the default).
for pair in "-fstack-clash-protection -fstack-clash-protection" "$option $option_recorded"; do
    read -r wanted recorded <<<"$pair"
    lacking=$(grep 'GNU ' <<<"$producers" | grep -cvE -- "[[:space:]]$recorded([[:space:]]|\$)")
    if [ "$lacking" -eq 0 ]; then
        echo "ok: all $units units compiled with $wanted"
    else
        echo "MISSING: $lacking of $units units compiled without $wanted" >&2
        failures=$((failures + 1))
    fi
done

if [ "$marks_linked" = ON ]; then
    expect "control-flow marks ($mark)" "$mark" "$notes"
else
    echo "skipped: this toolchain links no control-flow marks into any program"
fi

[ "$failures" -eq 0 ]
