#!/bin/sh
# Fails when an include runs up a layer. The mod's side: the low-level runtime
# (quorl-rt/src) includes nothing of the SDK (quorl/src) or the mod (src), and
# the SDK nothing of the mod. quorl-sim's side (sim/): platform and host use
# nothing of sim/ but their own, the game uses those two, the session the
# game, the drawing the session, the commands the drawing (each with all that
# lies below). A quoted include is read as the file it finds first: beside the
# includer, then in its own layer or one it may use; a name found only in
# another layer is the fault.
# Usage: check_layers.sh <source tree>
root=${1:-.}
cd "$root" || exit 2
# check <layer dir> <dirs it may use...> -- <dirs it may not use...>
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
                    echo "$file:${line%%:*}: includes $dir/$name, a layer $layer may not use"
                    break
                fi
            done
        done
    done
}

s=sim
out=$( {
    check quorl-rt/src -- quorl/src src
    check quorl/src quorl-rt/src -- src
    check $s/platform -- $s/host $s/game $s/session $s/drawing $s/commands
    check $s/platform/xinput -- $s/platform $s/host $s/game $s/session $s/drawing $s/commands
    check $s/host -- $s/platform $s/game $s/session $s/drawing $s/commands
    check $s/game $s/host $s/platform -- $s/session $s/drawing $s/commands
    check $s/session $s/game $s/host $s/platform -- $s/drawing $s/commands
    check $s/drawing $s/session $s/game $s/host $s/platform -- $s/commands
    check $s/commands $s/drawing $s/session $s/game $s/host $s/platform --
} )
[ -z "$out" ] && exit 0
printf '%s\n' "$out" >&2
exit 1
