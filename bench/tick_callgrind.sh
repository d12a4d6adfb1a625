#!/usr/bin/env bash
# Counts the instructions of one idle tick of the real library: quorl-sim
# plays idle_mod (nine actions and one menu, each on its default binding,
# nothing pressed, queued or due) under callgrind, which collects only inside
# the tick; the total is divided by the number of ticks. Fails above the
# target of 600 instructions per tick.
#   bench/tick_callgrind.sh [build folder]      (default: build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
target=600
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" --toggle-collect='quorl::tick_runtime*' \
  "$build/sim/quorl-sim" run --game-dir "$work/game" --mod "$build/idle_mod.so" --frame-ms 10 --seconds 20 \
  --no-progress >"$work/sim.txt" 2>"$work/valgrind.txt"
frames=$(sed -n 's/^quorl-sim: \([0-9]*\) frames.*/\1/p' "$work/sim.txt")
# The first call of the hook starts the runtime; every later one is a tick.
ticks=$((frames - 1))
total=$(callgrind_annotate "$work/callgrind.out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
per_tick=$((total / ticks))
echo "idle tick: $per_tick instructions ($total over $ticks ticks; target at most $target)"
[ "$per_tick" -le "$target" ]
