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

# mbed TLS is inside, bound at link time: no shared copy needed, no mbedtls_ name left to the loader.
if readelf -dW "$library" | grep -q 'NEEDED.*libmbedcrypto'; then
    echo "links the shared mbed TLS: its calls could bind to another copy in the host" >&2
    exit 1
fi
if nm -D "$library" | grep -q ' mbedtls_'; then
    echo "mbed TLS names in the dynamic symbol table:" >&2
    nm -D "$library" | grep ' mbedtls_' >&2
    exit 1
fi

# Loading the library runs none of its code: its .init_array holds only the toolchain's frame_dummy.
# (A sanitizer build adds constructors of its own: SANITIZED=1 leaves this out.)
if [ "${SANITIZED:-0}" = 1 ]; then
    echo "mbed TLS inside"
    exit 0
fi
init=$(readelf -SW "$library" | awk '{ for (i = 1; i < NF; ++i) if ($i == ".init_array") print $(i + 2), $(i + 4) }')
if [ -n "$init" ]; then
    # Offsets as readelf prints them, zero-padded to one width, compare as strings.
    address=${init% *}
    size=${init#* }
    width=${#address}
    first=$address
    end=$(printf "%0${width}x" $(($(printf '%d' "0x$address") + $(printf '%d' "0x$size"))))
    constructors=$(readelf -rW "$library" | awk -v first="$first" -v end="$end" \
        '$3 ~ /RELATIVE/ && $1 >= first && $1 < end { sub(/^0+/, "", $NF); print $NF }' |
        while read -r target; do
            nm "$library" | awk -v a="$target" '{ sub(/^0+/, "", $1) } $1 == a { print $3; exit }'
        done | grep -v '^frame_dummy$' || true)
    if [ -n "$constructors" ]; then
        echo "a constructor runs when the library is loaded: $constructors" >&2
        exit 1
    fi
fi
echo "mbed TLS inside, no constructor"
