#!/bin/sh
# Every function of the client library's header has a manual page in section 3: a page whose NAME and
# SYNOPSIS name it, or a .so link to such a page; every page renders without a warning.
#   check_client_pages.sh HEADER MAN3_DIRECTORY
set -eu
header=$1 dir=$2
status=0
for page in "$dir"/*.3; do
    grep -q '^\.so ' "$page" && continue
    out=$(groff -ww -man -z "$page" 2>&1; man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$out" ] || { echo "$page: $out" >&2; status=1; }
done
for name in $(grep -o '\btp_[a-z0-9_]*(' "$header" | tr -d '(' | sort -u); do
    page="$dir/$name.3"
    if [ ! -f "$page" ]; then
        echo "no page $name(3)" >&2; status=1; continue
    fi
    target=$(sed -n 's|^\.so man3/||p' "$page")
    [ -z "$target" ] || page="$dir/$target"
    [ -f "$page" ] || { echo "$name(3) links to a missing page" >&2; status=1; continue; }
    name_line=$(sed -n '/^\.SH NAME/,/^\.SH/p' "$page")
    synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH/p' "$page")
    case "$name_line" in *"$name"[,\ ]*) ;; *) echo "$page: NAME lacks $name" >&2; status=1 ;; esac
    case "$synopsis" in *"$name("*) ;; *) echo "$page: SYNOPSIS lacks $name" >&2; status=1 ;; esac
done
exit $status
