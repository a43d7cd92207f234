#!/usr/bin/env bash
# Builds the Debian packages twice from the committed sources and fails unless both builds give the same
# bytes. The second build varies what Debian's reproducibility checks vary: the build path, the clock
# (a year ahead, through faketime), the umask, the locale, the time zone and the environment. reprotest
# does the building and, on a difference, lets diffoscope explain it; its report goes to
# build/reprotest/.
#   scripts/check-reproducible.sh            the packages of this machine's architecture
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh reprotest diffoscope-minimal faketime locales-all >&2

# Only what is committed is rebuilt: a clean clone, without the build trees of this checkout.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q --no-hardlinks . "$work/source"
out="$PWD/build/reprotest"
rm -rf "$out"
mkdir -p "$out"

# The user's group, the host name and the kernel are left alone: varying them needs a second account,
# root's unshare or a different kernel, and none of them reaches the build's output.
(cd "$work/source" &&
    reprotest --verbosity 1 --store-dir "$out" --min-cpus "$(nproc)" \
        --variations=-all,+build_path,+time,+umask,+locales,+timezone,+environment \
        'scripts/package.sh >/dev/null' 'build/package/*.deb')
echo "reproducible: identical in both builds:"
find "$out" -name '*.deb' -path '*control*' -printf '  %f\n'

