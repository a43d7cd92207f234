#!/usr/bin/env bash
# Builds the .debs, installs them with apt-get as on a fresh machine, checks the installed programs, key
# generation, a PIN round trip under a private Xvfb and the manual pages; with the client library's
# packages, also a program built against it through pkg-config, its pages, and the dependency that its
# symbols file gives; then removes and purges the packages and checks that nothing of them is left.
# Needs root and a machine where none of the packages is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "check-package: run as root" >&2; exit 1; }
# apt-get, waiting for another installation on the machine to finish rather than failing.
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 "$@"; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q installed; }
library_packages=(libtokenprompt-client-dev libtokenprompt-client0)
for package in tokenprompt "${library_packages[@]}"; do
    if installed "$package"; then
        echo "check-package: $package is installed already; not touching it" >&2
        exit 1
    fi
done

# The library's packages (when the build has the library) and, last, the program's.
debs=$(scripts/package.sh)
mapfile -t debs <<<"$debs"
deb=${debs[-1]}
library_debs=("${debs[@]:0:${#debs[@]}-1}")
echo "check-package: ${debs[*]}"
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || { echo "Depends lacks Qt" >&2; exit 1; }

scratch=$(mktemp -d)
fail() { echo "check-package: $*" >&2; exit 1; }
# The packaged programs carry the build's hardening.
for package_file in "${debs[@]}"; do
    dpkg-deb -x "$package_file" "$scratch/unpacked"
done
shopt -s nullglob
scripts/check-hardening.sh build/package "$scratch/unpacked/usr/bin/tokenprompt" \
    "$scratch/unpacked/usr/bin/tokenprompt-peer" "$scratch"/unpacked/usr/lib/*/libtokenprompt-client.so.0.*
shopt -u nullglob
# Debian's own checks, the pedantic ones included, find nothing to say.
scripts/lintian.sh "${debs[@]}" || fail "lintian has something to say"

xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$scratch"
    rm -f /etc/tokenprompt/pin.key
    for package in "${library_packages[@]}" tokenprompt; do
        if installed "$package"; then
            apt_get remove -y "$package" >/dev/null
        fi
    done
}
trap cleanup EXIT

to_install=()
for package_file in "${debs[@]}"; do
    to_install+=("$(realpath "$package_file")")
done
apt_get install -y "${to_install[@]}"
owned=$(dpkg -L tokenprompt)
if ((${#library_debs[@]})); then
    owned+=$'\n'$(dpkg -L "${library_packages[@]}")
fi

# keygen: a fresh 0600 key, never over an existing file.
tokenprompt-peer keygen "$scratch/k" >/dev/null
[ "$(stat -c %a "$scratch/k")" = 600 ] || fail "keygen: mode $(stat -c %a "$scratch/k")"
grep -Eqx '[0-9a-f]{48}' "$scratch/k" || fail "keygen: not 48 hex digits"
if tokenprompt-peer keygen "$scratch/k" 2>/dev/null; then fail "keygen wrote over an existing file"; fi
tokenprompt-peer --help | grep -q keygen || fail "--help"
set +e; tokenprompt 1 2; status=$?; set -e
[ "$status" = 255 ] || fail "two arguments: status $status"

# The manual pages render without warnings, and name this build's paths.
for page in tokenprompt tokenprompt-peer; do
    [ -z "$(man --warnings -P cat "$page" 2>&1 >/dev/null)" ] || fail "man $page warns"
    man -P cat "$page" | grep -q /etc/tokenprompt/pin.key || fail "man $page lacks the key file path"
done

# The library: a program built with the flags pkg-config gives runs against the installed library, its
# pages render (a function's own page through its .so link), and a package that links it gets the
# dependency that the symbols file gives.
if ((${#library_debs[@]})); then
    cat >"$scratch/use.c" <<'EOF'
#include <stdio.h>
#include <tokenprompt/client.h>

int main(void)
{
    tp_client *client = tp_client_new();
    if (!client)
        return 1;
    puts(tp_result_string(TP_TIMED_OUT));
    tp_client_free(client);
    return 0;
}
EOF
    # shellcheck disable=SC2046 # pkg-config's flags are separate words
    cc -Wall -Werror -o "$scratch/use" "$scratch/use.c" $(pkg-config --cflags --libs tokenprompt-client) ||
        fail "cannot build against the installed library"
    "$scratch/use" >/dev/null || fail "a program built against the library does not run"
    linked=$(ldd "$scratch/use" | awk '$1 == "libtokenprompt-client.so.0" { print $3 }')
    if [ -z "$linked" ] || ! dpkg -S "$(realpath "$linked")" | grep -q '^libtokenprompt-client0:'; then
        fail "not linked to the installed library: '$linked'"
    fi
    for page in tokenprompt-client tp_verify_pin tp_view_close tp_client_use_session; do
        [ -z "$(man --warnings -P cat 3 "$page" 2>&1 >/dev/null)" ] || fail "man 3 $page warns"
        man -P cat 3 "$page" | grep -q "$page" || fail "man 3 $page does not show $page"
    done
    mkdir -p "$scratch/shlibdeps/debian"
    : >"$scratch/shlibdeps/debian/control"
    depends=$(cd "$scratch/shlibdeps" && dpkg-shlibdeps -O "$scratch/use")
    grep -q "libtokenprompt-client0 (>= [0-9]" <<<"$depends" || fail "dpkg-shlibdeps gave: $depends"
fi

# A PIN typed into the installed program comes back deciphered with the installed key.
tokenprompt-peer keygen >/dev/null
exec 9>"$scratch/displayfd"
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$scratch/displayfd" ] && break; sleep 0.1; done
DISPLAY=":$(head -n 1 "$scratch/displayfd")"
export DISPLAY
tokenprompt-peer --id 904217 verify >"$scratch/out" 2>/dev/null &
peer=$!
window=""
for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --class tokenprompt 2>/dev/null | tail -n 1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "no PIN window appeared"
xdotool windowfocus --sync "$window"
# As a person would: keys typed the moment a PIN dialog appears are taken for typing meant for another
# window and set aside.
sleep 0.5
xdotool type --delay 30 482916
xdotool key Return
wait "$peer" || fail "verify: status $?"
[ "$(cat "$scratch/out")" = "$(printf 'pin: 482916\nstatus: 0')" ] || fail "verify said: $(cat "$scratch/out")"
rm -f /etc/tokenprompt/pin.key

# Removal keeps the key file; purging removes it with the package's directory.
# The program first: once it links the library, removing the library would take it along.
tokenprompt-peer keygen >/dev/null
apt_get remove -y tokenprompt
[ -e /etc/tokenprompt/pin.key ] || fail "removal took the key file"
apt_get purge -y tokenprompt
[ ! -e /etc/tokenprompt ] || fail "purging left /etc/tokenprompt behind"
if ((${#library_debs[@]})); then
    apt_get remove -y "${library_packages[@]}"
    # Without configuration files they are gone after removal, and apt no longer knows them; dpkg purges
    # whatever is left.
    dpkg --purge "${library_packages[@]}"
fi

# Neither removal nor purging leaves anything of the package behind.
while IFS= read -r path; do
    if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == *tokenprompt* ]]; }; then
        fail "left behind after removal: $path"
    fi
done <<<"$owned"
for package in tokenprompt "${library_packages[@]}"; do
    ! installed "$package" || fail "$package still installed"
done
echo "check-package: installs, works and removes cleanly"
