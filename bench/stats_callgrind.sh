#!/usr/bin/env bash
# FrameStats in instructions against the two single-precision sums that any
# exact mean and variance need (the sum, then the squared deviations from the
# mean), both over the same wrapped main window in the same run of
# stats_driver, at the default 900 samples and the largest 20 000. Fails when
# FrameStats takes more than twice the sums' instructions.
#   bench/stats_callgrind.sh [build folder]      (default: build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
count=50
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for samples in 900 20000; do
  valgrind --tool=callgrind --callgrind-out-file="$work/$samples.out" --toggle-collect='frame_stats_calls(*' \
    --toggle-collect='two_pass_sums(*' "$build/bench/stats_driver" $samples $count >"$work/$samples.txt" 2>"$work/$samples.vg.txt"
  stats=$(callgrind_annotate --inclusive=yes "$work/$samples.out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*:frame_stats_calls(.*/\1/p' | head -1 | tr -d ,)
  sums=$(callgrind_annotate --inclusive=yes "$work/$samples.out" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*:two_pass_sums(.*/\1/p' | head -1 | tr -d ,)
  ratio=$(awk -v a="$stats" -v b="$sums" 'BEGIN { printf "%.2f", a / b }')
  echo "FrameStats, $samples samples: $((stats / count)) instructions, the two-pass sums $((sums / count)): ${ratio}x (target at most 2x)"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 2.0) }' || status=1
done
exit $status
