#!/bin/sh
# The library's promise to the packages that link it: every function of the header is in the symbols
# file, and nothing else; given the built library, its soname is the package's and it exports exactly
# those names.
#   check_abi.sh HEADER SYMBOLS_FILE [LIBRARY]
set -eu
header=$1 symbols=$2 library=${3:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A function declaration: a name starting tp_ right before "(".
grep -o '\btp_[a-z0-9_]*(' "$header" | tr -d '(' | sort -u >"$scratch/header"
sed -n 's/^ \(tp_[a-z0-9_]*\)@Base .*/\1/p' "$symbols" | sort >"$scratch/symbols"
if ! diff -u "$scratch/header" "$scratch/symbols" >&2; then
    echo "check_abi: the header's functions (-) and the symbols file (+) differ" >&2
    exit 1
fi
if [ "$(sort -u "$scratch/symbols" | wc -l)" != "$(wc -l <"$scratch/symbols")" ]; then
    echo "check_abi: a name stands twice in the symbols file" >&2
    exit 1
fi
[ -n "$library" ] || exit 0

soname=$(objdump -p "$library" | sed -n 's/^ *SONAME *//p')
first=$(head -n 1 "$symbols" | cut -d ' ' -f 1)
if [ "$soname" != libtokenprompt-client.so.0 ] || [ "$soname" != "$first" ]; then
    echo "check_abi: soname '$soname', symbols file for '$first'" >&2
    exit 1
fi
nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVWiu]$/ { print $3 }' | sed 's/@.*//' | sort -u >"$scratch/exported"
if ! diff -u "$scratch/symbols" "$scratch/exported" >&2; then
    echo "check_abi: the symbols file (-) and the library's exported names (+) differ" >&2
    exit 1
fi
