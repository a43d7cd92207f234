#!/usr/bin/env bash
# Checks that keep the sources clean, each saying what is wrong and how to mend it:
#  - C++ sources match .clang-format (mend: clang-format -i FILE);
#  - the shell scripts pass shellcheck;
#  - a build with tests refuses a key file outside its build tree;
#  - clang-tidy (.clang-tidy) finds nothing in the sources of the given build's compile database.
#
#   scripts/check-sources.sh [BUILD_DIR]     (default build/dev; clang-tidy is skipped without one)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/dev}"
failed=()

mapfile -t cxx < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
if ! clang-format --dry-run -Werror "${cxx[@]}"; then
    echo "check-sources: the files above differ from .clang-format; run clang-format -i on them" >&2
    failed+=(format)
fi

mapfile -t shells < <(git ls-files --cached --others --exclude-standard '*.sh' bench/run .ci/run)
if ! shellcheck -f gcc "${shells[@]}"; then
    echo "check-sources: shellcheck finds the faults above" >&2
    failed+=(shellcheck)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if cmake -S . -B "$scratch/build" -G Ninja -DBUILD_TESTING=ON -DTOKENPROMPT_KEY_FILE=/etc/tokenprompt/pin.key \
    >"$scratch/log" 2>&1 || ! grep -q "outside the build tree" "$scratch/log"; then
    cat "$scratch/log" >&2
    echo "check-sources: a build with tests accepted a key file outside its build tree" >&2
    failed+=(test-paths)
fi

if [ -f "$build/compile_commands.json" ]; then
    scripts/tidy.sh "$build" || failed+=(clang-tidy)
else
    echo "check-sources: no $build/compile_commands.json; clang-tidy skipped" >&2
fi

if ((${#failed[@]})); then
    echo "check-sources: FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "check-sources: format, shellcheck, test paths and clang-tidy are clean"
