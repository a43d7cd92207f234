#!/bin/sh
# The guide shows the examples that CI builds and runs: each code block marked
# "<!-- docs/examples/NAME.c -->" is that file, byte for byte, and every example is shown.
#   check_guide_examples.sh GUIDE EXAMPLES_DIRECTORY
set -eu
guide=$1 examples=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
awk -v out="$scratch" '
    /^<!-- docs\/examples\/[a-z_]+\.c -->$/ { name = $2; sub(/.*\//, "", name); want = 1; next }
    want && /^```c$/ { file = out "/" name; printf "" > file; want = 0; next }
    want { print "the marker of " name " is not followed by a C block" > "/dev/stderr"; exit 1 }
    file && /^```$/ { close(file); file = ""; next }
    file { print > file }
' "$guide"
status=0
for example in "$examples"/*.c; do
    name=$(basename "$example")
    if [ ! -f "$scratch/$name" ]; then
        echo "the guide does not show $name" >&2
        status=1
    elif ! diff -u "$example" "$scratch/$name" >&2; then
        echo "the guide's $name (+) differs from the file (-)" >&2
        status=1
    fi
done
for shown in "$scratch"/*.c; do
    [ -f "$examples/$(basename "$shown")" ] || { echo "the guide shows a missing $(basename "$shown")" >&2; status=1; }
done
exit $status
