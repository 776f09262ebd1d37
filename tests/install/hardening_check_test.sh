#!/usr/bin/env bash
# Debian's hardening-check on the binary as the package ships it, every check
# it makes included but those named here: the control-flow marks that this
# toolchain cannot link into any program (see tests/CMakeLists.txt), and the
# other machine's. A hardening-check that does not make a check (Debian 12's
# has no branch protection one) is not asked to skip it.
# Usage: hardening_check_test.sh BINARY [CHECK...]   CHECK: cfprotection, branchprotection
set -euo pipefail
binary=$1
shift
known=$(hardening-check --help 2>&1 || true)
options=()
for check in "$@"; do
    if grep -qE -- "--no$check([^a-z]|\$)" <<<"$known"; then
        options+=("--no$check")
    fi
done
echo "hardening-check ${options[*]} $binary"
hardening-check "${options[@]}" "$binary"
