#!/usr/bin/env bash
# Counts the instructions of the insight store's two costly paths in
# insights_driver, collecting only inside the one function that runs them:
#   frame:   accumulate_frame with every condition key and cell already in the
#            store, frames in all five tiers, the play context changing every
#            30 frames (the sampler's 500 ms at 60 fps); target at most 1000
#            instructions a frame and no allocation.
#   context: the same with a new context at every frame, each a look-up of
#            its ten entries (shown for information).
#   save:    the texts of a periodic save of a full store (4000 cells, every
#            condition key of ten bands per family, 50 benchmarks): data.txt
#            and the report, without the host's file services (shown for
#            information).
#   bench/insights_callgrind.sh [build folder]      (default: build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
target=1000
frames=200000
saves=5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {  # function pattern, output name, driver arguments...
  local pattern=$1 name=$2
  shift 2
  valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" --toggle-collect="$pattern" \
    "$build/bench/insights_driver" "$@" >"$work/$name.txt" 2>"$work/$name.valgrind.txt" || {
    cat "$work/$name.txt" >&2
    return 1
  }
  callgrind_annotate "$work/$name.out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,
}

frame_total=$(count 'accumulate_frames(*' frame frames $frames 30)
context_total=$(count 'accumulate_frames(*' context frames $frames 1)
save_total=$(count 'save_texts(*' save save $saves)
frame=$((frame_total / frames))
context=$((context_total / frames))
save=$((save_total / saves))
sed -n 's/^insights_driver: /  /p' "$work/frame.txt" "$work/context.txt" "$work/save.txt"
echo "accumulate_frame: $frame instructions ($frame_total over $frames frames; target at most $target, no allocation)"
echo "accumulate_frame with a new context each frame: $context instructions"
echo "texts of a periodic save of a full store: $save instructions ($save_total over $saves saves)"
[ "$frame" -le "$target" ]
