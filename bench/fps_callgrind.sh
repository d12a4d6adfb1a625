#!/usr/bin/env bash
# Counts the instructions of the mod's two hot paths in the real library:
# quorl-sim plays the default scenario at 10 ms per frame (every tick a new
# frame) under callgrind, collecting only inside one function at a time.
#   sampler:     fps::sample_frame, one call per tick once the start hook ran
#                (the first tick starts the runtime, the second runs the start
#                hook); target at most 500 instructions per call.
#   update step: fps::update_step, every 250 ms from the start hook's tick on,
#                with the 900-frame main window full after its first 9 s and
#                the overlay refreshed at every step (its default 250 ms);
#                target at most 450000 instructions per call (150000 of its
#                own, 300000 for the overlay's refresh).
#   bench/fps_callgrind.sh [build folder]      (default: build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=60
frame_ms=10

count() {  # function pattern, output name
  valgrind --tool=callgrind --callgrind-out-file="$work/$2.out" --toggle-collect="$1" \
    "$build/sim/quorl-sim" run --game-dir "$work/game_$2" --mod "$build/quorl_fps.so" --frame-ms $frame_ms \
    --seconds $seconds --no-progress >"$work/$2.txt" 2>"$work/$2.valgrind.txt"
  callgrind_annotate "$work/$2.out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,
}

frames=$(( seconds * 1000 / frame_ms ))
sampler_calls=$(( frames - 2 ))
# The update step is first due 250 ms after the start hook's tick (at 10 ms).
update_calls=$(( (seconds * 1000 - frame_ms - frame_ms - 250) / 250 + 1 ))

# Every update step's own count (callgrind dumps after each call): the
# median of the steps once the main window is full is the steady state; what
# the steps above twice that median add beyond it is the one-off work of the
# first seconds (the overlay's textures, made once).
per_step() {  # output name, steps to leave out, quorl-sim arguments...
  local name=$1 skip=$2
  shift 2
  valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" --toggle-collect='fps::update_step(*' \
    --dump-after='fps::update_step(fps::FpsState&, quorl::Runtime&, unsigned long)' --combine-dumps=yes --dump-line=no \
    "$build/sim/quorl-sim" run --game-dir "$work/game_$name" --mod "$build/quorl_fps.so" --seconds $seconds \
    --no-progress "$@" >"$work/$name.txt" 2>"$work/$name.valgrind.txt"
  awk -v skip="$skip" '/^totals:/ && $2 > 0 { v[++n] = $2 }
    END {
      m = 0; for (i = skip + 1; i <= n; i++) s[++m] = v[i]
      for (i = 2; i <= m; i++) { x = s[i]; j = i - 1; while (j > 0 && s[j] > x) { s[j + 1] = s[j]; j-- } s[j + 1] = x }
      med = s[int((m + 1) / 2)]
      extra = 0; once = 0
      for (i = 1; i <= n; i++) if (v[i] > 2 * med) { extra += v[i] - med; once++ }
      printf "%d %d %d %d\n", med, m, extra, once
    }' "$work/$name.out"
}

sampler_total=$(count 'fps::sample_frame(*' sampler)
update_total=$(count 'fps::update_step(*' update)
sampler=$(( sampler_total / sampler_calls ))
update=$(( update_total / update_calls ))
# At 10 ms frames the window is full after 9 s; in city_drive (40 to 60 fps)
# after about 20 s: the steps of the first 10 s and 30 s are left out.
read -r steady steps once_total once_steps <<<"$(per_step steady 40 --frame-ms $frame_ms)"
mkdir -p "$work/game_own/mods/quorl_fps"
printf '[mod]\noverlay = "false"\n' >"$work/game_own/mods/quorl_fps/settings.toml"
read -r own own_steps _ _ <<<"$(per_step own 120 --scenario city_drive)"
echo "sampler call: $sampler instructions ($sampler_total over $sampler_calls calls; target at most 500)"
echo "update step: $update instructions ($update_total over $update_calls calls; target at most 450000)"
echo "update step in steady state: $steady instructions (the median of the $steps steps after the first 10 s); one-off work of $once_steps early steps: $once_total instructions"
echo "update step in steady state, own work without the overlay, city_drive: $own instructions (the median of the $own_steps steps after the first 30 s; target at most 25000)"
[ "$sampler" -le 500 ] && [ "$update" -le 450000 ] && [ "$own" -le 25000 ]
