#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the program's own sources (src/, tools/) in the compile database of
# BUILD_DIR, as many at a time as scripts/jobs.sh gives (one path a line: a checkout whose path holds
# blanks works); every finding is an error. The tests are left out to keep CI short (and their compile
# commands use GCC's precompiled headers, which clang cannot read).
#
#   scripts/tidy.sh [BUILD_DIR]      (default build/dev, which must have been built: moc/uic output)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/dev}"
root="$PWD"
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
mapfile -t files < <(git ls-files --cached --others --exclude-standard 'src/*.cpp' 'tools/*.cpp' |
    sed "s|^|$root/|")
if ! printf '%s\n' "${files[@]}" | xargs -d '\n' -P "$(scripts/jobs.sh)" -n 4 "$tidy" -p "$build" --quiet >"$build/tidy.log" 2>&1; then
    grep -v "warnings generated\|Suppressed .* warnings\|Use -header-filter\|Error while processing" \
        "$build/tidy.log" >&2 || true
    echo "tidy: clang-tidy finds the faults above (checks in .clang-tidy)" >&2
    exit 1
fi
echo "tidy: ${#files[@]} files clean"
