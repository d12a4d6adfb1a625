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
#   bench/cost_session.sh [build folder]      (default: build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
target_ms=1.0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/game/mods/quorl_fps"
printf '[mod]\ncull = "true"\n' >"$work/game/mods/quorl_fps/settings.toml"
"$build/sim/quorl-sim" run --game-dir "$work/game" --mod "$build/quorl_fps.so" --scenario city_drive \
  --seconds 600 --press "120s Ctrl+PageDown" --no-progress >"$work/sim.txt"
cost=$(sed -n 's/^  mod 1 cost    //p' "$work/sim.txt")
max=$(sed -n 's/^  mod 1 cost    mean [0-9.]* ms, P99 [0-9.]* ms, max \([0-9.]*\) ms at .*/\1/p' "$work/sim.txt")
wall=$(sed -n 's/^  mod 1 cost    .*(real time: .* max \([0-9.]*\) ms at .*/\1/p' "$work/sim.txt")
grep -E '^  (culled|messages) ' "$work/sim.txt" || true
[ -n "$max" ] || { cat "$work/sim.txt"; echo "no cost line in quorl-sim's summary" >&2; exit 1; }
echo "mod cost: $cost"
echo "worst hook call: $max ms of the thread's CPU time (target at most $target_ms ms), $wall ms real time"
awk -v m="$max" -v t="$target_ms" 'BEGIN { exit !(m <= t) }'
