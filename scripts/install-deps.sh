#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, when any is missing; further
# package names given as arguments are installed with them (the benchmark's tools).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config        # build tools
    ccache                                  # scripts/test.sh: compiler output kept between runs
    qtbase5-dev qtbase5-dev-tools           # Qt 5 Widgets, moc, uic, rcc
    qt6-base-dev                            # Qt 6 Widgets and its tools, for TOKENPROMPT_QT_MAJOR=6
    libmbedtls-dev                          # Triple DES
    libx11-dev                              # Caps Lock state from the X keyboard extension
    libxkbcommon-dev                        # dead keys and Compose in the PIN fields (compose tables)
    libacl1-dev                             # write access for the middleware on the close channel (ACL)
    libsystemd-dev                          # the client library: the user's session through logind (sd-login)
    fonts-wqy-zenhei                        # a font with the Chinese texts' glyphs
    xvfb xdotool x11-utils x11-xkb-utils xauth  # end-to-end tests: a private X server and real key events
    x11-xserver-utils                       #   (xmodmap: keys for characters the keymap lacks)
    weston qtwayland5 qt6-wayland           # end-to-end tests: a Wayland compositor, Qt's Wayland clients
    openssl python3                         # end-to-end tests: an independent Triple DES, the test driver
    strace                                  # end-to-end tests: holding back the write of an answer
    libp11-kit-dev softhsm2                 # end-to-end tests: the PKCS#11 test module's header, its token
    opensc gnutls-bin libnss3-tools         #   and the PKCS#11 consumers that log in through it
    openssh-client                          #   (ssh-keygen)
    imagemagick                             # screenshots of the demo and the end-to-end tests
    openbox dbus dbus-x11 at-spi2-core      # accessibility tests: a window manager, the session and
    python3-pyatspi                         #   accessibility buses, and a client that reads them
    orca                                    # accessibility tests: the screen reader, heard through its log
    dpkg-dev man-db groff-base              # the .deb's dependencies (dpkg-shlibdeps), manual page checks
    devscripts lintian                      # the package's checks: hardening-check, lintian
    clang-format clang-tidy shellcheck      # source checks: format, static analysis, the scripts
    clang libclang-rt-14-dev llvm-14        # fuzzing: clang, the libFuzzer runtime, llvm-symbolizer
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get update -o DPkg::Lock::Timeout=900
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=900 "${missing[@]}"
fi
