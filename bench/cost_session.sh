#!/usr/bin/env bash
# The mod's own cost per frame in a long session with everything that can be
# heavy switched on: ten minutes of city_drive with the ambient culler on,
# hitches written to the hitch log, and a 60-second benchmark started with
# Ctrl+PageDown two minutes in. quorl-sim times every hook call in the thread's
# own CPU time (and by the real clock, shown beside it), leaving out the time
# spent in its file services (every log line is flushed to disk, and the
# disk's time is not the mod's work). Fails when the worst hook call after the
# start hooks exceeds the target of 1 ms of CPU time: other work on a busy
# machine stretches the real time of a call, not its CPU time.
#
# With full-store the session starts with a full insight store on disk: 4000
# map cells, every condition key of ten bands per family and 50 benchmark
# results (insights_driver data). Every update step thus carries the store's
# periodic work at its largest: the advice over all of it every 10 s, data.txt
# and the report every 60 s.
#   bench/cost_session.sh [build folder] [full-store]      (default: build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
store=${2:-}
[ -z "$store" ] || [ "$store" = full-store ] || { echo "unknown option $store" >&2; exit 2; }
target_ms=1.0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mod="$work/game/mods/quorl_fps"
mkdir -p "$mod"
printf '[mod]\ncull = "true"\n' >"$mod/settings.toml"
if [ -n "$store" ]; then
  mkdir -p "$mod/insights"
  "$build/bench/insights_driver" data "$mod/insights/data.txt"
fi
"$build/sim/quorl-sim" run --game-dir "$work/game" --mod "$build/quorl_fps.so" --scenario city_drive \
  --seconds 600 --press "120s Ctrl+PageDown" --no-progress >"$work/sim.txt"
cost=$(sed -n 's/^  mod 1 cost    //p' "$work/sim.txt")
max=$(sed -n 's/^  mod 1 cost    mean [0-9.]* ms, P99 [0-9.]* ms, max \([0-9.]*\) ms at .*/\1/p' "$work/sim.txt")
wall=$(sed -n 's/^  mod 1 cost    .*(real time: .* max \([0-9.]*\) ms at .*/\1/p' "$work/sim.txt")
grep -E '^  (culled|messages) ' "$work/sim.txt" || true
[ -n "$max" ] || { cat "$work/sim.txt"; echo "no cost line in quorl-sim's summary" >&2; exit 1; }
if [ -n "$store" ]; then
  count() { grep -c "^$1 " "$mod/insights/data.txt"; }
  echo "store after the session: $(count cell) cells, $(count ctx) conditions, $(count bench) benchmarks"
fi
echo "mod cost: $cost"
echo "worst hook call: $max ms of the thread's CPU time (target at most $target_ms ms), $wall ms real time"
awk -v m="$max" -v t="$target_ms" 'BEGIN { exit !(m <= t) }'
