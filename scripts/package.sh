#!/usr/bin/env bash
# Builds the Debian packages: installs what is missing, makes a release build in build/package, runs
# CPack, and prints the paths of the .debs, one a line: the client library's (libtokenprompt-client0,
# libtokenprompt-client-dev) first, when the build has the library, and the program's last.
#   scripts/package.sh          for this machine's architecture
#   scripts/package.sh ARCH     cross-built for another Debian architecture (arm64, mips64el), in
#                               build/package-ARCH; the package's dependencies are read from the ARCH
#                               libraries, so these must be installed as multiarch packages
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
build="$PWD/build/package"
options=()
if [ -n "$arch" ]; then
    TOKENPROMPT_CROSS_SYSROOT=$(scripts/cross-deps.sh "$arch" | tail -n 1)
    export TOKENPROMPT_CROSS_SYSROOT
    triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
    # The target's libraries are Qt 5 (scripts/cross-deps.sh).
    options+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain/$triplet.cmake" -DTOKENPROMPT_QT_MAJOR=5)
    build+="-$arch"
else
    scripts/install-deps.sh >&2
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF "${options[@]}" >&2
cmake --build "$build" -j2 >&2
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >&2
find "$build" -maxdepth 1 -name 'libtokenprompt-client*.deb' | sort
ls "$build"/tokenprompt_*.deb
