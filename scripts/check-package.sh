#!/usr/bin/env bash
# Builds the .deb, installs it with apt-get as on a fresh machine, checks the installed programs, key
# generation, a PIN round trip under a private Xvfb and the manual pages, then removes the package and
# checks that nothing of it is left. Needs root and a machine where tokenprompt is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "check-package: run as root" >&2; exit 1; }
if dpkg-query -W -f='${Status}' tokenprompt 2>/dev/null | grep -q installed; then
    echo "check-package: tokenprompt is installed already; not touching it" >&2
    exit 1
fi

deb=$(scripts/package.sh | tail -n 1)
echo "check-package: $deb"
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || { echo "Depends lacks Qt" >&2; exit 1; }

scratch=$(mktemp -d)
fail() { echo "check-package: $*" >&2; exit 1; }
# The packaged programs carry the build's hardening.
dpkg-deb -x "$deb" "$scratch/unpacked"
scripts/check-hardening.sh build/package "$scratch/unpacked/usr/bin/tokenprompt" \
    "$scratch/unpacked/usr/bin/tokenprompt-peer"
# Debian's own checks, the pedantic ones included, find nothing to say (lintian prefers not to run as root).
if ! lintian_log=$(setpriv --reuid=nobody --regid=nogroup --clear-groups \
    lintian --pedantic --fail-on error,warning,info,pedantic "$(realpath "$deb")" 2>&1) || [ -n "$lintian_log" ]; then
    echo "$lintian_log" >&2
    fail "lintian has something to say"
fi

xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$scratch"
    rm -f /etc/tokenprompt/pin.key
    if dpkg-query -W -f='${Status}' tokenprompt 2>/dev/null | grep -q installed; then
        apt-get remove -y tokenprompt >/dev/null
    fi
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y "$(realpath "$deb")"
owned=$(dpkg -L tokenprompt)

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
xdotool type --delay 30 482916
xdotool key Return
wait "$peer" || fail "verify: status $?"
[ "$(cat "$scratch/out")" = "$(printf 'pin: 482916\nstatus: 0')" ] || fail "verify said: $(cat "$scratch/out")"
rm -f /etc/tokenprompt/pin.key

# Removal keeps the key file; purging removes it with the package's directory.
tokenprompt-peer keygen >/dev/null
apt-get remove -y tokenprompt
[ -e /etc/tokenprompt/pin.key ] || fail "removal took the key file"
apt-get purge -y tokenprompt
[ ! -e /etc/tokenprompt ] || fail "purging left /etc/tokenprompt behind"

# Neither removal nor purging leaves anything of the package behind.
while IFS= read -r path; do
    if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == *tokenprompt* ]]; }; then
        fail "left behind after removal: $path"
    fi
done <<<"$owned"
! dpkg-query -W -f='${Status}' tokenprompt 2>/dev/null | grep -q installed || fail "still installed"
echo "check-package: installs, works and removes cleanly"
