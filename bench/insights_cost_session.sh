#!/usr/bin/env bash
# The session of cost_session.sh (ten minutes of city_drive with the ambient
# culler on, hitches logged, a 60-second benchmark two minutes in) started
# with a full insight store on disk: 4000 map cells, every condition key of
# ten bands per family and 50 benchmark results (insights_driver data). Every
# update step thus carries the store's periodic work at its largest: the
# advice over all of it every 10 s, data.txt and the report every 60 s (the
# disk's time left out, as quorl-sim does for every file service). Fails when
# the worst hook call after the start hooks exceeds the target of 1 ms of the
# thread's CPU time (its real time shown beside it).
#   bench/insights_cost_session.sh [build folder]      (default: build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
target_ms=1.0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/game/mods/quorl_fps/insights"
printf '[mod]\ncull = "true"\n' >"$work/game/mods/quorl_fps/settings.toml"
"$build/bench/insights_driver" data "$work/game/mods/quorl_fps/insights/data.txt"
"$build/sim/quorl-sim" run --game-dir "$work/game" --mod "$build/quorl_fps.so" --scenario city_drive \
  --seconds 600 --press "120s Ctrl+PageDown" --no-progress >"$work/sim.txt"
cost=$(sed -n 's/^  mod 1 cost    //p' "$work/sim.txt")
max=$(sed -n 's/^  mod 1 cost    mean [0-9.]* ms, P99 [0-9.]* ms, max \([0-9.]*\) ms at .*/\1/p' "$work/sim.txt")
wall=$(sed -n 's/^  mod 1 cost    .*(real time: .* max \([0-9.]*\) ms at .*/\1/p' "$work/sim.txt")
[ -n "$max" ] || { cat "$work/sim.txt"; echo "no cost line in quorl-sim's summary" >&2; exit 1; }
cells=$(grep -c '^cell ' "$work/game/mods/quorl_fps/insights/data.txt")
echo "store after the session: $cells cells, $(grep -c '^ctx ' "$work/game/mods/quorl_fps/insights/data.txt") conditions, $(grep -c '^bench ' "$work/game/mods/quorl_fps/insights/data.txt") benchmarks"
echo "mod cost: $cost"
echo "worst hook call: $max ms of the thread's CPU time (target at most $target_ms ms), $wall ms real time"
awk -v m="$max" -v t="$target_ms" 'BEGIN { exit !(m <= t) }'
