#!/usr/bin/env bash
# Installs what is missing, builds tokenprompt against Qt 6 (the default) plainly and with
# AddressSanitizer/UndefinedBehaviorSanitizer, and against Qt 5 with the sanitizers, and runs every test of
# the three builds: unit tests offscreen, end-to-end tests under their own Xvfb. Then runs every fuzz
# target for a short fixed time (scripts/fuzz.sh), checks the sources (scripts/check-sources.sh) and
# checks the Debian packages. The arm64 build is tested through qemu (scripts/cross.sh arm64) and its
# packages checked with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step says how long it took, to show where the run's time goes.
timed() {
    local start=$SECONDS
    "$@"
    echo "test.sh: '$*' took $((SECONDS - start)) s" >&2
}
timed scripts/install-deps.sh

# The presets (CMakePresets.json): a plain Debug build, one with the sanitizers, and one against Qt 5
# with the sanitizers, which covers what differs between the two Qt versions. Their key and catalogue
# live inside the build tree, where the tests put them; the middleware account is one that every Debian
# system has, so that both sides of the owner check can be tested. The screen reader's test (e2e_orca, the
# longest) runs in dev and qt5: asan adds no Qt version, and qt5 runs it under the sanitizers too.
for preset in dev asan qt5; do
    cmake --preset "$preset"
    timed cmake --build --preset "$preset"
    timed ctest --preset "$preset"
done

# Format, shellcheck, clang-tidy over the dev build's compile database, and the test-path guard.
timed scripts/check-sources.sh build/dev

# arm64 through qemu: a plain cross build, every unit test and an end-to-end round trip
# (scripts/cross.sh; mips64el runs from the same script on demand). Its package cannot be installed here;
# lintian checks it.
timed scripts/cross.sh arm64
arm64_list=$(timed scripts/package.sh arm64)
mapfile -t arm64_debs <<<"$arm64_list"
# Every package (the program's and the client library's).
scripts/lintian.sh "${arm64_debs[@]}"

# 20 s per target keeps the whole run within a CI budget; scripts/fuzz.sh with more seconds goes deeper.
timed scripts/fuzz.sh 20

# The Debian package must install and remove cleanly; installing it system-wide needs root.
if [ "$(id -u)" = 0 ]; then
    timed scripts/check-package.sh
else
    echo "Skipping the package install check: it needs root (sudo scripts/check-package.sh)."
fi

# The amd64 packages must come out the same, bit for bit, from a second build in another folder, a year
# later, under another umask, locale, time zone and environment.
timed scripts/check-reproducible.sh
