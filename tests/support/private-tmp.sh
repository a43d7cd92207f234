#!/usr/bin/env bash
# Runs a command with an empty /tmp of its own (a tmpfs in a mount namespace of its own, gone with it),
# where it is the only writer: what it finds in /tmp afterwards is what it and its children made.
#
#   private-tmp.sh [--processes] [PATH...] -- COMMAND [ARG...]
#
# --processes: in PID and network namespaces of its own too, as their first process. It then sees only
#   its own processes, and the X servers and buses it starts listen on abstract sockets no one else
#   reaches. Without root no namespace can be made: the command then runs as it is, after a note.
#   (Without --processes root is needed.)
# PATH: stays reachable at the same path, e.g. a source or build tree cloned under /tmp and the program
#   under test in it. The top directory below /tmp that holds it is bound back into the new /tmp from
#   the old one, which a descriptor keeps open while the tmpfs is mounted over it. Such a directory lies
#   on another file system than the new /tmp: listings of /tmp tell it apart by that (see tmp_entries
#   in tests/e2e/harness.py). Paths may hold blanks.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    namespaces=(--mount --propagation private)
    if [ "${1:-}" = --processes ]; then
        shift
        if [ "$(id -u)" != 0 ]; then
            while [ "$#" -gt 0 ] && [ "$1" != -- ]; do shift; done
            shift
            echo "private-tmp: not root, so no private namespaces: $1 runs beside everything else" >&2
            exec "$@"
        fi
        namespaces+=(--pid --net --fork --mount-proc --kill-child)
    fi
    exec unshare "${namespaces[@]}" -- "$BASH" "$0" --inside "$@"
fi
shift

# The top directories below /tmp to keep, found before the tmpfs hides them: those of the path as
# given (it may lead through a link in /tmp) and of the path with every link followed.
keep=()
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
    for path in "$(realpath -s -m -- "$1")" "$(realpath -m -- "$1")"; do
        case $path in
        /tmp/*)
            name=${path#/tmp/}
            keep+=("${name%%/*}")
            ;;
        esac
    done
    shift
done
if [ "$#" -lt 2 ]; then
    echo "usage: private-tmp.sh [--processes] [PATH...] -- COMMAND [ARG...]" >&2
    exit 2
fi
shift

exec 9</tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
for name in "${keep[@]}"; do
    [ -e "/tmp/$name" ] && continue # named twice
    if [ -d "/proc/self/fd/9/$name" ]; then
        mkdir "/tmp/$name"
    else
        : >"/tmp/$name"
    fi
    # As given: mount would otherwise resolve the descriptor's link to the path /tmp, now the tmpfs.
    mount --no-canonicalize --bind "/proc/self/fd/9/$name" "/tmp/$name"
done
exec 9<&-
exec "$@"
