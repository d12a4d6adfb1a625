#!/bin/sh
# Fails when an include runs up a layer: the low-level runtime (quorl-rt/src)
# includes nothing of the SDK (quorl/src) or the mod (src), and the SDK nothing
# of the mod. All three share one include path, so a quoted include is read as
# the file it finds first: beside the includer, then in its own layer or one
# below; a name found only in a layer above is the fault.
# Usage: check_layers.sh <source tree>
root=${1:-.}
cd "$root" || exit 2
# check <layer dir> <dirs it may use...> -- <dirs above it...>
check() {
    layer=$1; shift
    below=""
    while [ "$1" != "--" ]; do below="$below $1"; shift; done
    shift
    above="$*"
    for file in "$layer"/*.cpp "$layer"/*.h; do
        [ -e "$file" ] || continue
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
        while IFS= read -r line; do
            name=$(printf '%s\n' "$line" | sed 's/.*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/')
            found=""
            for dir in $layer $below; do
                if [ -e "$dir/$name" ]; then found=$dir; break; fi
            done
            [ -n "$found" ] && continue
            for dir in $above; do
                if [ -e "$dir/$name" ]; then
                    echo "$file:${line%%:*}: includes $dir/$name, a layer above $layer"
                    break
                fi
            done
        done
    done
}

out=$( { check quorl-rt/src -- quorl/src src; check quorl/src quorl-rt/src -- src; } )
[ -z "$out" ] && exit 0
printf '%s\n' "$out" >&2
exit 1
