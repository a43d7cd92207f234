#!/bin/sh
# The shared library exports exactly the functions its header declares, under its soname.
#   check_exports.sh LIBRARY HEADER
set -eu
library=$1
header=$2
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
if [ "$soname" != "libtokenprompt-client.so.0" ]; then
    echo "soname is '$soname', not libtokenprompt-client.so.0" >&2
    exit 1
fi
exported=$(nm -D --defined-only "$library" | awk 'NF == 3 && $2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort -u)
declared=$(grep -o '\btp_[a-z_]*(' "$header" | tr -d '(' | sort -u)
if [ "$exported" != "$declared" ]; then
    printf 'exported:\n%s\n\ndeclared in the header:\n%s\n' "$exported" "$declared" >&2
    exit 1
fi
echo "$(echo "$exported" | wc -l) functions exported under $soname"
