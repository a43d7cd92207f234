#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, makes a release build in build/package, runs
# CPack, and prints the path of the .deb as the last line of its output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2

build="$PWD/build/package"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF >&2
cmake --build "$build" -j2 >&2
rm -f "$build"/tokenprompt_*.deb
(cd "$build" && cpack -G DEB) >&2
ls "$build"/tokenprompt_*.deb
