#!/usr/bin/env bash
# Installs what is missing, builds tokenprompt against Qt 5 plainly and with AddressSanitizer/
# UndefinedBehaviorSanitizer, and against Qt 6 with the sanitizers, and runs every test of the three
# builds: unit tests offscreen, end-to-end tests under their own Xvfb. Then runs every fuzz target for a
# short fixed time (scripts/fuzz.sh) and checks the Debian package. The arm64 build is tested through qemu
# (scripts/cross.sh arm64) and its package checked with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

for variant in plain sanitize qt6; do
    build="$PWD/build/test-$variant"
    options=()
    [ "$variant" = sanitize ] && options+=(-DTOKENPROMPT_SANITIZE=ON)
    # One Qt 6 build, with the sanitizers, covers what differs between the two Qt versions.
    [ "$variant" = qt6 ] && options+=(-DTOKENPROMPT_QT_MAJOR=6 -DTOKENPROMPT_SANITIZE=ON)
    # The test builds read their key and catalogue from inside the build tree, where the tests put them.
    # The middleware account is one that every Debian system has, so that both sides of the owner
    # check can be tested.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DTOKENPROMPT_KEY_FILE="$build/test-key/pin.key" \
        -DTOKENPROMPT_CATALOGUE_DIR="$build/test-lang" \
        -DTOKENPROMPT_MIDDLEWARE_USER=daemon "${options[@]}"
    cmake --build "$build" -j2
    (cd "$build" && ctest --output-on-failure -j2)
done

# arm64 through qemu: a plain cross build, every unit test and an end-to-end round trip
# (scripts/cross.sh; mips64el runs from the same script on demand). Its package cannot be installed here;
# lintian checks it.
scripts/cross.sh arm64
arm64_deb=$(scripts/package.sh arm64 | tail -n 1)
scripts/install-deps.sh lintian
# lintian prefers not to run as root.
setpriv --reuid=nobody --regid=nogroup --clear-groups \
    lintian --pedantic --fail-on error,warning,info,pedantic "$(realpath "$arm64_deb")"

# 20 s per target keeps the whole run within a CI budget; scripts/fuzz.sh with more seconds goes deeper.
scripts/fuzz.sh 20

# The Debian package must install and remove cleanly; installing it system-wide needs root.
if [ "$(id -u)" = 0 ]; then
    scripts/check-package.sh
else
    echo "Skipping the package install check: it needs root (sudo scripts/check-package.sh)."
fi
