#!/usr/bin/env bash
# Counts the instructions of one overlay refresh with every texture loaded: a
# full panel (detail lines, governor lock, damping, a tip, a running
# benchmark) and 120 graph bars, about 300 images. overlay_driver refreshes it
# a fixed number of times inside overlay_refreshes(), where callgrind
# collects; the total is divided by that number.
#   stand-in: a texture service that answers at once, so the count is the
#             overlay's own; target at most 300000 instructions a refresh and
#             no allocation.
#   runtime:  the images go into the runtime's images list, as in the game
#             (shown for information).
#   bench/overlay_callgrind.sh [build folder]      (default: build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
target=300000
refreshes=200
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {  # mode
  valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" --toggle-collect='overlay_refreshes(*' \
    "$build/bench/overlay_driver" $refreshes "$1" >"$work/$1.txt" 2>"$work/$1.valgrind.txt" || {
    cat "$work/$1.txt" >&2
    return 1
  }
  callgrind_annotate "$work/$1.out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,
}

own_total=$(count stand-in)
runtime_total=$(count runtime)
own=$((own_total / refreshes))
runtime=$((runtime_total / refreshes))
sed -n 's/^overlay_driver: /  /p' "$work/stand-in.txt" "$work/runtime.txt"
echo "overlay refresh: $own instructions ($own_total over $refreshes refreshes; target at most $target, no allocation)"
echo "overlay refresh with the runtime's images list: $runtime instructions"
[ "$own" -le "$target" ]
