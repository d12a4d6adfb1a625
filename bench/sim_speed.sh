#!/usr/bin/env bash
# quorl-sim's own speed: a plain 600-second city_drive with the mod (a new game
# folder each time), in simulated seconds per wall second as its summary
# gives them ("N frames, S s simulated in W s"; W to the hundredth of a
# second). A wall-clock figure by nature, so the best of three runs is taken
# (a busy machine only makes runs slower). Fails when that is below the target
# of 3000.
#   bench/sim_speed.sh [build folder]      (default: build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
target=3000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rates=()
for run in 1 2 3; do
  "$build/sim/quorl-sim" run --game-dir "$work/game$run" --mod "$build/quorl_fps.so" --scenario city_drive \
    --seconds 600 --no-progress >"$work/sim$run.txt"
  line=$(sed -n 's/^quorl-sim: \([0-9]*\) frames, \([0-9.]*\) s simulated in \([0-9.]*\) s.*/\2 \3/p' "$work/sim$run.txt")
  [ -n "$line" ] || { cat "$work/sim$run.txt"; echo "no time line in quorl-sim's summary" >&2; exit 1; }
  rates+=("$(awk -v l="$line" 'BEGIN { split(l, f, " "); printf "%.0f", (f[2] > 0 ? f[1] / f[2] : 0) }')")
done
best=$(printf '%s\n' "${rates[@]}" | sort -n | tail -1)
echo "quorl-sim, plain 600 s city_drive: $best simulated s per wall s, best of 3 runs (${rates[*]}; target at least $target)"
awk -v b="$best" -v t="$target" 'BEGIN { exit !(b >= t) }'
