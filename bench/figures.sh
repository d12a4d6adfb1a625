#!/usr/bin/env bash
# Runs the benchmark scripts and prints their figures as the table the
# README's "Figures" section holds, so that the README is refreshed from this
# output (each script's own lines are kept in the work folder shown on failure).
#   bench/figures.sh [build folder]      (default: build/linux)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # name, script, arguments after the build folder...
  local name=$1 script=$2
  shift 2
  "$root/bench/$script" "$build" "$@" >"$work/$name.txt" 2>&1 || echo "($script did not meet its target or failed)" >&2
}
run tick tick_callgrind.sh
run fps fps_callgrind.sh
run overlay overlay_callgrind.sh
run stats stats_callgrind.sh
run insights insights_callgrind.sh
run hooks hook_calls_callgrind.sh 600
run cost cost_session.sh full-store
run speed sim_speed.sh

pick() { sed -n "$2" "$work/$1.txt" | head -1; }
tick=$(pick tick 's/^idle tick: \([0-9]*\) .*/\1/p')
sampler=$(pick fps 's/^sampler call: \([0-9]*\) .*/\1/p')
update=$(pick fps 's/^update step: \([0-9]*\) .*/\1/p')
steady=$(pick fps 's/^update step in steady state: \([0-9]*\) .*; one-off work of \([0-9]*\) early steps: \([0-9]*\) .*/\1 (one-off work of \2 early steps apart: \3)/p')
own=$(pick fps 's/^update step in steady state, own work without the overlay, city_drive: \([0-9]*\) .*/\1/p')
overlay=$(pick overlay 's/^overlay refresh plus its send, live window: \([0-9]*\) instructions a refresh.*/\1/p')
stats900=$(pick stats 's/^FrameStats, 900 samples: \([0-9]*\) instructions, the two-pass sums \([0-9]*\): \([0-9.]*\)x.*/\1 (\3× the sums, \2)/p')
stats20k=$(pick stats 's/^FrameStats, 20000 samples: \([0-9]*\) instructions, the two-pass sums \([0-9]*\): \([0-9.]*\)x.*/\1 (\3× the sums, \2)/p')
accumulate=$(pick insights 's/^accumulate_frame: \([0-9]*\) .*/\1/p')
save=$(pick insights 's/^texts of a periodic save of a full store: \([0-9]*\) .*/\1/p')
startup=$(pick hooks 's/^start-up call with a full store: \([0-9]*\) .*/\1/p')
worst=$(pick hooks 's/^worst hook call after it: \([0-9]*\) .*/\1/p')
worst_cpu=$(pick cost 's/^worst hook call: \([0-9.]*\) ms of .*/\1/p')
worst_wall=$(pick cost 's/^worst hook call: .*, \([0-9.]*\) ms real time/\1/p')
speed=$(pick speed 's/^quorl-sim, plain 600 s city_drive: \([0-9]*\) simulated s per wall s.*/\1/p')

echo "| figure | measured | target | script |"
echo "|---|---:|---:|---|"
echo "| idle tick, instructions | $tick | 600 | tick_callgrind.sh |"
echo "| sampler call on a new frame, instructions | $sampler | 500 | fps_callgrind.sh |"
echo "| update step at 10 ms frames, with the overlay, all steps' mean, instructions | $update | 450 000 | fps_callgrind.sh |"
echo "| update step in steady state at 10 ms frames, with the overlay, instructions | $steady | | fps_callgrind.sh |"
echo "| update step in steady state, own work without the overlay, city_drive, instructions | $own | 25 000 | fps_callgrind.sh |"
echo "| overlay refresh plus its send, live window, instructions | $overlay | 60 000 | overlay_callgrind.sh |"
echo "| FrameStats, 900 samples, instructions | $stats900 | 2× | stats_callgrind.sh |"
echo "| FrameStats, 20 000 samples, instructions | $stats20k | 2× | stats_callgrind.sh |"
echo "| accumulate_frame, instructions | $accumulate | 1 000 | insights_callgrind.sh |"
echo "| texts of a save of a full store (spread over fourteen update steps in a session), instructions | $save | | insights_callgrind.sh |"
echo "| start-up call with a full store, instructions | $startup | 1 500 000 | hook_calls_callgrind.sh |"
echo "| worst hook call after it, 10-min city_drive, everything on, full store, instructions | $worst | 1 000 000 | hook_calls_callgrind.sh |"
echo "| worst hook call, 10-min city_drive, full store, thread CPU ms (real ms) | $worst_cpu ($worst_wall) | 1.0 | cost_session.sh full-store |"
echo "| quorl-sim, plain 600 s city_drive, simulated s per wall s (wall clock, best of 3 runs) | $speed | 3 000 | sim_speed.sh |"
