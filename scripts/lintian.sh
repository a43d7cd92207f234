#!/usr/bin/env bash
# Runs lintian, the pedantic checks included, over the given packages and fails when it has anything to
# say. As root it runs as nobody (lintian prefers not to run as root). Its scratch files go to a folder
# of its own, removed afterwards: lintian leaves some of them behind in TMPDIR.
#
#   scripts/lintian.sh DEB...
set -euo pipefail
(($#)) || { echo "usage: $0 DEB..." >&2; exit 2; }
debs=()
for deb in "$@"; do
    debs+=("$(realpath "$deb")")
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
run=(env TMPDIR="$scratch" lintian --pedantic --fail-on "error,warning,info,pedantic" "${debs[@]}")
if [ "$(id -u)" = 0 ]; then
    chown nobody:nogroup "$scratch"
    run=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run[@]}")
fi
status=0
out=$("${run[@]}" 2>&1) || status=$?
if ((status)) || [ -n "$out" ]; then
    echo "$out" >&2
    echo "lintian: something to say about ${debs[*]}" >&2
    exit 1
fi
