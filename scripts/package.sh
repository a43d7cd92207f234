#!/usr/bin/env bash
# Builds the Debian packages: installs what is missing, makes a release build in build/package, runs
# CPack, and prints the paths of the .debs, one a line: the client library's (libtokenprompt-client0,
# libtokenprompt-client-dev) first, when the build has the library, and the program's last.
#   scripts/package.sh          for this machine's architecture
#   scripts/package.sh ARCH     cross-built for another Debian architecture (arm64, mips64el), in
#                               build/package-ARCH; the package's dependencies are read from the ARCH
#                               libraries, so these must be installed as multiarch packages
#   The build is reproducible: the same commit gives the same .deb bytes in any folder, at any time, under
#   any umask, locale or time zone (scripts/check-reproducible.sh checks it). Its time is the commit's
#   (SOURCE_DATE_EPOCH, unless the caller sets it), or the changelog's outside a git checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    if SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null); then
        :
    else
        SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -STimestamp)
    fi
fi
# Qt 5's resource compiler reads only its own variable.
export SOURCE_DATE_EPOCH QT_RCC_SOURCE_DATE_OVERRIDE=$SOURCE_DATE_EPOCH
# What the build machine's settings would otherwise put into file modes, sort orders and dates.
umask 022
export LC_ALL=C.UTF-8 TZ=UTC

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
cmake --build "$build" -j "$(scripts/jobs.sh)" >&2
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >&2
find "$build" -maxdepth 1 -name 'libtokenprompt-client*.deb' | sort
ls "$build"/tokenprompt_*.deb
