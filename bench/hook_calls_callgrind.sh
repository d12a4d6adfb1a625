#!/usr/bin/env bash
# Instructions of every single hook call of the real library: quorl-sim plays
# city_drive with everything on (the overlay, auto-tune, the culler) and a
# full insight store on disk (4000 map cells, every condition key of ten bands
# per family, 50 benchmarks) under callgrind, which dumps its count after each
# call of quorl_input_hook. Prints the start-up call (the tick that runs the
# start hooks and loads the store) and the largest calls after it, with their
# numbers.
# With "no-overlay" the overlay is off, which leaves the mod's other work
# (the overlay's first textures, six a refresh in the first seconds, are the
# largest calls otherwise). Fails when the start-up call is over 1 500 000
# instructions or a later call over 1 000 000.
#   bench/hook_calls_callgrind.sh [build folder] [seconds] [no-overlay]   (default: build/linux, 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
seconds=${2:-20}
overlay=true
[ "${3:-}" = no-overlay ] && overlay=false
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/game/mods/quorl_fps/insights"
printf '[mod]\ncull = "true"\nauto = "true"\noverlay = "%s"\n' "$overlay" >"$work/game/mods/quorl_fps/settings.toml"
"$build/bench/insights_driver" data "$work/game/mods/quorl_fps/insights/data.txt"
valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" --toggle-collect='quorl_input_hook' \
  --dump-after='quorl_input_hook' --combine-dumps=yes --dump-line=no \
  "$build/sim/quorl-sim" run --game-dir "$work/game" --mod "$build/quorl_fps.so" --scenario city_drive \
  --seconds "$seconds" --no-progress >"$work/sim.txt" 2>"$work/valgrind.txt"
# One "totals:" line per call, in order; the first call starts the runtime,
# the second runs the start hooks. The five largest calls after it are listed
# with their number (the overlay's first textures come in the first seconds).
awk '/^totals:/ { n++; v[n] = $2 }
  END {
    if (n < 3) { print "too few hook calls: " n; exit 1 }
    printf "start-up call with a full store: %d instructions (the first call: %d)\n", v[2], v[1]
    for (k = 1; k <= 5; k++) {
      worst = 0
      for (i = 3; i <= n; i++) if (!(i in taken) && (worst == 0 || v[i] > v[worst])) worst = i
      if (worst == 0) break
      taken[worst] = 1
      if (k == 1) { printf "worst hook call after it: %d instructions (call %d of %d)\n", v[worst], worst, n; top = v[worst] }
      else printf "  next: %d instructions (call %d)\n", v[worst], worst
    }
    failed = 0
    if (v[2] > 1500000) { print "the start-up call is over its target of 1 500 000"; failed = 1 }
    if (top > 1000000) { print "a hook call after the start-up is over its target of 1 000 000"; failed = 1 }
    exit failed
  }' "$work/cg.out"
