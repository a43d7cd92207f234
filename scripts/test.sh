#!/usr/bin/env bash
# Installs what is missing, builds tokenprompt against Qt 6 (the default) plainly and with
# AddressSanitizer/UndefinedBehaviorSanitizer, and against Qt 5 with the sanitizers, and runs every test of
# the three builds: unit tests offscreen, end-to-end tests under their own Xvfb. Then runs every fuzz
# target for a short fixed time (scripts/fuzz.sh), checks the sources (scripts/check-sources.sh) and
# checks the Debian packages. The arm64 build is tested through qemu (scripts/cross.sh arm64) and its
# packages checked with lintian.
#
# Builds and tests take as many jobs as scripts/jobs.sh gives (cores, bounded by memory). Each build's
# tests run in the background while the steps after it build: most of a test run waits on windows, one
# end-to-end test after the other (they take the tmp_paths lock), and leaves cores free. Their output goes
# to build/logs/ctest-PRESET.log and is printed once they end; a failure there stops the run at the next
# step.
set -euo pipefail
cd "$(dirname "$0")/.."
run_start=$SECONDS
# Each step says how long it took, to show where the run's time goes.
timed() {
    local start=$SECONDS
    "$@"
    echo "test.sh: '$*' took $((SECONDS - start)) s" >&2
}
timed scripts/install-deps.sh

jobs=$(scripts/jobs.sh)
export TOKENPROMPT_JOBS=$jobs
echo "test.sh: $jobs jobs at a time" >&2

# The test builds (not the packages, whose bytes are checked) keep compiler output in ccache between
# runs, outside the checkout when run as root, as CI clones afresh. The object is taken from the cache
# only for the same compiler, options, source and every header the compiler's dependency list names
# (depend mode: no second preprocessor run on a miss); the precompiled headers' own bytes are hashed,
# and no source uses the time macros that the sloppiness lets through.
launcher=()
if command -v ccache >/dev/null; then
    if [ "$(id -u)" = 0 ]; then
        export CCACHE_DIR="${CCACHE_DIR:-/var/cache/tokenprompt-ccache}"
    fi
    export CCACHE_BASEDIR="$PWD" CCACHE_DEPEND=1 CCACHE_SLOPPINESS=pch_defines,time_macros \
        CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
    launcher=(CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
with_cache() { env "${launcher[@]}" "$@"; }

# The test lane: reads the name of each preset once it is built and runs its tests, one preset at a time.
logs="$PWD/build/logs"
rm -rf "$logs"
mkdir -p "$logs"
test_lane() {
    local preset
    while read -r preset; do
        # After a failure the lane only drains the names, so that a writer never meets a closed pipe.
        [ -e "$logs/tests-failed" ] && continue
        if ! { timed ctest --preset "$preset" -j "$jobs" </dev/null; } >"$logs/ctest-$preset.log" 2>&1; then
            echo "$preset" >"$logs/tests-failed"
        fi
        echo "$preset" >>"$logs/tests-done"
    done
}
# Prints the logs of the test runs that ended and were not printed yet; fails after a failed run.
printed=()
print_tests() {
    local preset
    [ -e "$logs/tests-done" ] || return 0
    while read -r preset; do
        [[ " ${printed[*]} " == *" $preset "* ]] && continue
        printed+=("$preset")
        echo "==== ctest --preset $preset (build/logs/ctest-$preset.log)"
        cat "$logs/ctest-$preset.log"
    done <"$logs/tests-done"
    if [ -e "$logs/tests-failed" ]; then
        echo "test.sh: the tests of preset $(cat "$logs/tests-failed") failed (above)" >&2
        exit 1
    fi
}
mkfifo "$logs/built"
# In a session of its own, so that it can be stopped with everything it started if the run ends early.
setsid bash -c "$(declare -f timed test_lane); logs='$logs' jobs='$jobs'; test_lane" <"$logs/built" \
    2>>"$logs/test-lane.log" &
lane=$!
exec 3>"$logs/built"
stop_lane() {
    exec 3>&-
    if kill -0 "$lane" 2>/dev/null; then
        kill -TERM -- "-$lane" 2>/dev/null || true
    fi
}
trap stop_lane EXIT
trap 'exit 130' INT TERM
step() {
    print_tests
    timed "$@"
}

# The presets (CMakePresets.json): a plain Debug build, one with the sanitizers, and one against Qt 5
# with the sanitizers, which covers what differs between the two Qt versions. Their key and catalogue
# live inside the build tree, where the tests put them; the middleware account is one that every Debian
# system has, so that both sides of the owner check can be tested. The screen reader's test (e2e_orca, the
# longest) runs in dev and qt5: asan adds no Qt version, and qt5 runs it under the sanitizers too.
for preset in dev asan qt5; do
    with_cache cmake --preset "$preset"
    step cmake --build --preset "$preset" -j "$jobs"
    echo "$preset" >&3
done

# Format, shellcheck, clang-tidy over the dev build's compile database, and the test-path guard.
step scripts/check-sources.sh build/dev

# arm64 through qemu: a plain cross build, every unit test and an end-to-end round trip
# (scripts/cross.sh; mips64el runs from the same script on demand). Its package cannot be installed here;
# lintian checks it. The package is a build of its own: release, with the installed paths.
step with_cache scripts/cross.sh arm64
print_tests
arm64_list=$(timed scripts/package.sh arm64)
mapfile -t arm64_debs <<<"$arm64_list"
# Every package (the program's and the client library's).
scripts/lintian.sh "${arm64_debs[@]}"

# 20 s per target keeps the whole run within a CI budget; scripts/fuzz.sh with more seconds goes deeper.
step with_cache scripts/fuzz.sh 20

# The Debian package must install and remove cleanly; installing it system-wide needs root.
if [ "$(id -u)" = 0 ]; then
    step scripts/check-package.sh
else
    echo "Skipping the package install check: it needs root (sudo scripts/check-package.sh)."
fi

# The amd64 packages must come out the same, bit for bit, from a second build in another folder, a year
# later, under another umask, locale, time zone and environment.
step scripts/check-reproducible.sh

# The last test runs.
exec 3>&-
wait "$lane" || true
cat "$logs/test-lane.log" >&2
print_tests
if [ "$(wc -l <"$logs/tests-done")" != 3 ]; then
    echo "test.sh: the test lane ended before running every preset's tests" >&2
    exit 1
fi
echo "test.sh: everything passed in $((SECONDS - run_start)) s" >&2
