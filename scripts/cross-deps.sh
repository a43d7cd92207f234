#!/usr/bin/env bash
# Installs what a cross build for another Debian architecture needs, when any is missing:
#   scripts/cross-deps.sh arm64|mips64el
# The native build tools and Qt's code generators, the cross compiler, qemu, and the target's libraries.
# These are installed as multiarch packages (ARCH next to the native ones) when apt can do so without
# removing a native package; otherwise (e.g. the native C library is newer than the target's in the
# archive) they are unpacked, not installed, into build/sysroot-ARCH. The last line of the output is the
# path of that directory, or empty when the multiarch packages are used.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
case "$arch" in
arm64) triplet=aarch64-linux-gnu ;;
mips64el) triplet=mips64el-linux-gnuabi64 ;;
*)
    echo "usage: scripts/cross-deps.sh arm64|mips64el" >&2
    exit 2
    ;;
esac

# Everything but the last line goes to standard error.
{
    # Native: the build tools, Qt's code generators, Xvfb and the test drivers; then the cross tools.
    scripts/install-deps.sh crossbuild-essential-"$arch" qemu-user-static mmdebstrap

    target_packages=(qtbase5-dev libmbedtls-dev libx11-dev libxkbcommon-dev libacl1-dev libsystemd-dev)
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 "$@"; }

    installed() {
        local package
        for package in "$@"; do
            dpkg-query -W -f='${Status}' "$package:$arch" 2>/dev/null | grep -q "install ok installed" || return 1
        done
    }

    sysroot="$PWD/build/sysroot-$arch"
    if [ -d "$sysroot/usr/lib/$triplet/cmake/Qt5" ] && [ -e "$sysroot/usr/include/systemd/sd-login.h" ]; then
        echo "cross: the $arch libraries unpacked in $sysroot"
    elif installed "${target_packages[@]}"; then
        sysroot=""
    else
        if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
            $sudo dpkg --add-architecture "$arch"
        fi
        apt_get update
        # Only a plan that installs and upgrades, never one that removes a native package.
        if plan=$(apt_get install -s --no-install-recommends "${target_packages[@]/%/:$arch}" 2>&1) &&
            ! grep -q '^Remv' <<<"$plan"; then
            apt_get install -y --no-install-recommends "${target_packages[@]/%/:$arch}"
            sysroot=""
        else
            echo "cross: apt cannot install the $arch libraries next to the native ones; unpacking them into $sysroot"
            rm -rf "$sysroot"
            # The suite of the machine's own sources, without its updates: one consistent set of packages.
            # shellcheck source=/dev/null
        suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
            sources=(/etc/apt/sources.list.d/*.sources)
            [ -e "${sources[0]}" ] || sources=(/etc/apt/sources.list)
            $sudo mmdebstrap --variant=extract --architectures="$arch" \
                --include="$(IFS=,; echo "${target_packages[*]},libc6")" "$suite" "$sysroot" "${sources[@]}"
        # The packages' links name absolute paths of the target's own root; they must stay inside.
        find "$sysroot" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
            inside=$(realpath -m "$sysroot$(readlink "$link")")
            $sudo ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$inside")" "$link"
        done
        fi
    fi
} >&2

if [ -n "$sysroot" ]; then
    # Qt's code generators run on the build machine: the native ones stand in for the target's.
    for tool in moc uic rcc; do
        ln -sf "/usr/lib/qt5/bin/$tool" "$sysroot/usr/lib/qt5/bin/$tool"
    done
fi
echo "$sysroot"

