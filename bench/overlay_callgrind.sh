#!/usr/bin/env bash
# Counts the instructions of the overlay's refresh plus its send, in the real
# library: quorl-sim plays city_drive (its own frame times, so the graph and
# the figures change at every refresh) with a 60-second benchmark from 30 s on
# (the panel at its fullest: detail lines, a tip, the countdown; about 300
# images) under callgrind, collecting inside
#   fps::refresh_overlay   the refresh: text, layout, the images placed;
#   quorl::serve_images    the tick's send of the images' text to the movie,
#                          every tick (most find nothing changed);
# but not inside the game's own movie call (sim::GameUi::invoke, which reads
# the text), nor in the textures' one-off creation, shown apart.
#   target: at most 60000 instructions a refresh.
#   bench/overlay_callgrind.sh [build folder]      (default: build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
target=60000
seconds=120
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
  --toggle-collect='fps::refresh_overlay(*' --toggle-collect='quorl::serve_images(*' \
  --toggle-collect='sim::GameUi::invoke(*' \
  "$build/sim/quorl-sim" run --game-dir "$work/game" --mod "$build/quorl_fps.so" --scenario city_drive \
  --seconds $seconds --press "30s Ctrl+PageDown" --no-progress >"$work/sim.txt" 2>"$work/valgrind.txt" || {
  cat "$work/sim.txt" "$work/valgrind.txt" >&2
  exit 1
}

# The total, the one-off texture creation (inclusive) and the refreshes: the
# calls to fps::refresh_overlay, from the call records of the output file
# (functions are named once, then known by their number).
total=$(callgrind_annotate "$work/cg.out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
creation=$(callgrind_annotate --inclusive=yes "$work/cg.out" 2>/dev/null |
  sed -n 's/^ *\([0-9,]*\) .*create_textures.*/\1/p' | head -1 | tr -d ,)
refreshes=$(awk '
  /^c?fn=\(/ { id = $0; sub(/^c?fn=/, "", id); name = id; sub(/^\([0-9]+\) ?/, "", name); sub(/ .*/, "", id)
               sub(/\).*/, ")", id); if (name != "") names[id] = name; if ($0 ~ /^cfn=/) callee = names[id] }
  /^calls=/ { n = $0; sub(/^calls=/, "", n); sub(/ .*/, "", n); if (callee ~ /^fps::refresh_overlay\(/) calls += n }
  END { print calls + 0 }' "$work/cg.out")
creation=${creation:-0}
[ "$refreshes" -gt 0 ] || { echo "overlay_callgrind: no refresh counted" >&2; exit 1; }
per_refresh=$(( (total - creation) / refreshes ))
echo "overlay refresh plus its send, live window: $per_refresh instructions a refresh" \
  "($((total - creation)) over $refreshes refreshes; target at most $target)"
echo "one-off texture creation: $creation instructions (149 textures)"
echo "| overlay refresh plus its send, live window | $per_refresh | ≤ $target |"
[ "$per_refresh" -le "$target" ]
