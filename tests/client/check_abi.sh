#!/bin/sh
# The library's promise to the packages that link it: every function of the header is in the symbols
# file and in the version script, and nothing else, each in the same version node of both; every node
# of the version script but the first inherits the one before it; given the built library, its soname
# is the one the symbols file names and it exports exactly the symbols file's names, with their
# versions.
#   check_abi.sh HEADER SYMBOLS_FILE VERSION_SCRIPT [LIBRARY]
set -eu
header=$1 symbols=$2 script=$3 library=${4:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A function declaration: a name starting tp_ right before "(".
grep -o '\btp_[a-z0-9_]*(' "$header" | tr -d '(' | sort -u >"$scratch/header"
# The symbols file's entries: " name@version minimum-version".
sed -n 's/^ \([^ ]*\) .*/\1/p' "$symbols" | sort >"$scratch/entries"
if [ "$(sort -u "$scratch/entries" | wc -l)" != "$(wc -l <"$scratch/entries")" ]; then
    echo "check_abi: a name stands twice in the symbols file" >&2
    exit 1
fi
sed -n 's/^\(tp_[a-z0-9_]*\)@.*/\1/p' "$scratch/entries" | sort >"$scratch/functions"
if ! diff -u "$scratch/header" "$scratch/functions" >&2; then
    echo "check_abi: the header's functions (-) and the symbols file (+) differ" >&2
    exit 1
fi

# The version script: "NODE {", its names "name;", and "} PARENT;" (comments dropped).
sed 's|/\*.*\*/||; /\/\*/,/\*\//d' "$script" >"$scratch/script.text"
awk '
    /^[A-Za-z0-9_.]+ *\{/ { node = $1; nodes[++count] = node; next }
    /^ *\} *[A-Za-z0-9_.]+ *;/ { parent = $2; sub(/;/, "", parent); parents[node] = parent; next }
    /^ *tp_[a-z0-9_]+ *;/ { name = $1; sub(/;/, "", name); print name "@" node }
    END {
        for (i = 2; i <= count; ++i)
            if (parents[nodes[i]] != nodes[i - 1]) {
                print "check_abi: version node " nodes[i] " does not inherit " nodes[i - 1] > "/dev/stderr"
                exit 1
            }
        if (count > 0 && (nodes[1] in parents)) {
            print "check_abi: the first version node inherits another" > "/dev/stderr"
            exit 1
        }
    }' "$scratch/script.text" >"$scratch/script.unsorted"
sort "$scratch/script.unsorted" >"$scratch/script"
grep '^tp_' "$scratch/entries" >"$scratch/versioned"
if ! diff -u "$scratch/versioned" "$scratch/script" >&2; then
    echo "check_abi: the symbols file (-) and the version script (+) differ" >&2
    exit 1
fi
# Every node of the symbols file is one of the version script's.
sed -n 's/^\(TOKENPROMPT_[A-Z0-9_.]*\)@.*/\1/p' "$scratch/entries" | sort >"$scratch/symbol_nodes"
sed 's/.*@//' "$scratch/script" | sort -u >"$scratch/script_nodes"
if ! diff -u "$scratch/symbol_nodes" "$scratch/script_nodes" >&2; then
    echo "check_abi: the symbols file's version nodes (-) and the version script's (+) differ" >&2
    exit 1
fi
[ -n "$library" ] || exit 0

soname=$(objdump -p "$library" | sed -n 's/^ *SONAME *//p')
first=$(head -n 1 "$symbols" | cut -d ' ' -f 1)
if [ "$soname" != libtokenprompt-client.so.0 ] || [ "$soname" != "$first" ]; then
    echo "check_abi: soname '$soname', symbols file for '$first'" >&2
    exit 1
fi
# nm names a default version with @@, an unversioned name plainly and a version node as an absolute
# symbol; dpkg's symbols files say name@version, name@Base and node@node.
nm -D --defined-only "$library" |
    awk 'NF == 3 { name = $3; if ($2 == "A") name = name "@" name; print name }' |
    sed 's/@@/@/; /@/!s/$/@Base/' | sort -u >"$scratch/exported"
if ! diff -u "$scratch/entries" "$scratch/exported" >&2; then
    echo "check_abi: the symbols file (-) and the library's exported names (+) differ" >&2
    exit 1
fi
