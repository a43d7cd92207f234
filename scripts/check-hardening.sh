#!/usr/bin/env bash
# Checks the hardening of the packaged programs with hardening-check (devscripts): every line must say
# "yes". Two lines may say otherwise for reasons outside the programs, and are then checked another way:
#  - "Stack clash protection: unknown": the checker only recognises the probing loop of a stack frame
#    larger than a page, and neither program has one; the build's flags are checked instead.
#  - "Control flow integrity: no": the linker keeps the IBT/SHSTK property only when every input has it,
#    and the C library's start files on Debian 12 do not; every object file of ours must have it instead.
#
#   scripts/check-hardening.sh BUILD_DIR BINARY...
set -euo pipefail
(($# >= 2)) || { echo "usage: $0 BUILD_DIR BINARY..." >&2; exit 2; }
build="$1"
shift
failed=0
fail() { echo "check-hardening: $*" >&2; failed=1; }

flags_of_build() { grep -o -- "$1" "$build/compile_commands.json" | head -n 1; }
cet_objects_checked=0

for binary in "$@"; do
    report=$(hardening-check "$binary" || true)
    echo "$report"
    while IFS= read -r line; do
        [[ "$line" == " "* ]] || continue
        case "$line" in
        *": yes"*) ;;
        " Position Independent Executable: no, regular shared library (ignored)") ;; # position-independent by nature
        " Stack clash protection: unknown, no -fstack-clash-protection instructions found")
            [ -n "$(flags_of_build -fstack-clash-protection)" ] ||
                fail "$binary: no stack-clash protection, and the build does not ask for it"
            ;;
        " Control flow integrity: no, not found!")
            if [ "$(uname -m)" != x86_64 ] || [ -z "$(flags_of_build -fcf-protection)" ]; then
                fail "$binary: no control-flow protection, and the build does not ask for it"
            elif ((!cet_objects_checked)); then
                cet_objects_checked=1
                while IFS= read -r object; do
                    readelf -n "$object" | grep -q "x86 feature: IBT, SHSTK" ||
                        fail "$object lacks the IBT/SHSTK property"
                done < <(find "$build" -name '*.o' -path '*/CMakeFiles/*' ! -path '*/CMakeFiles/CMakeScratch/*' \
                    ! -path '*/CMakeFiles/[0-9]*/*')
            fi
            ;;
        *) fail "$binary:$line" ;;
        esac
    done <<<"$report"
done

((failed)) && { echo "check-hardening: FAILED" >&2; exit 1; }
echo "check-hardening: all hardening in place"
