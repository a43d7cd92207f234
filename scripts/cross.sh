#!/usr/bin/env bash
# Builds tokenprompt for another Debian architecture and tests it through qemu user emulation:
#   scripts/cross.sh arm64|mips64el
# Installs what is missing, cross-builds the programs and the unit tests (Qt 5, plain) in build/cross-ARCH
# with cmake/toolchain/, runs every unit test through the emulator, then the end-to-end round trip
# (e2e_round_trip: a PIN typed and deciphered, a status view closed, a notice) under its own Xvfb with
# the emulated tokenprompt and tokenprompt-peer. No binfmt_misc is needed: every foreign program is
# started through the emulator explicitly.
# What is missing is installed by scripts/cross-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
# cross-deps.sh refuses any other architecture than arm64 and mips64el.
sysroot=$(scripts/cross-deps.sh "$arch" | tail -n 1)
# The toolchain file reads the directory of unpacked libraries from here; empty: multiarch packages.
export TOKENPROMPT_CROSS_SYSROOT="$sysroot"

triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)

build="$PWD/build/cross-$arch"
jobs=$(scripts/jobs.sh)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain/$triplet.cmake" \
    -DTOKENPROMPT_KEY_FILE="$build/test-key/pin.key" \
    -DTOKENPROMPT_CATALOGUE_DIR="$build/test-lang" \
    -DTOKENPROMPT_MIDDLEWARE_USER=daemon -DTOKENPROMPT_QT_MAJOR=5
cmake --build "$build" -j "$jobs"

# Every unit test, then the round trip. test_peer, test_wxmultilang and test_sessionlookup start a
# child through QProcess, which asks for clone(CLONE_PIDFD) once the kernel has pidfds and has no way
# back when the emulator refuses that flag (qemu 7.2); the round trip covers the peer starting the
# program instead. test_childcutoff checks what the kernel does for the cut-off (session keyrings,
# capabilities, securebits), which the emulator does not pass through (no keyctl in qemu 7.2); the amd64
# builds run it.
emulator_limits='^(test_peer|test_wxmultilang|test_sessionlookup|test_childcutoff)$'
cd "$build"
start=$(date +%s)
ctest --output-on-failure -j "$jobs" -E "^e2e_|$emulator_limits"
ctest --output-on-failure -R '^e2e_round_trip$'
echo "cross: $arch unit tests and round trip passed in $(($(date +%s) - start)) s"
