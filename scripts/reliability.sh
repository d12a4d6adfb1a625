#!/usr/bin/env bash
# The reliability table in one command: the fuzz targets, the sanitizer runs,
# the fault matrix and the soak, each printing its own table, then one summary
# of the four. Exits non-zero when any of them is not clean.
#
#   scripts/reliability.sh            the full figures the README carries: every
#                                     fuzz target for 10 M executions, the whole
#                                     fault matrix, 1000 reloads and a 24-hour drive
#   scripts/reliability.sh --quick    a short form: fuzz 20 s a target, the soak
#                                     at 100 reloads and 2 hours
#
# Each part's whole output is kept in build/reliability/<part>.txt.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/reliability"
mkdir -p "$out"

fuzz_args=(--runs 10000000)
soak_args=()
if [ "${1:-}" = "--quick" ]; then
  fuzz_args=(20)
  soak_args=(--reloads 100 --hours 2)
fi

"$root/scripts/setup.sh"
"$root/scripts/build.sh" linux asan tsan >/dev/null || { echo "reliability: the build failed"; exit 1; }

parts=(fuzz sanitizers faults soak)
declare -A verdict took
run_part() {
  local name=$1
  shift
  echo "== $name"
  local start=$(date +%s)
  "$@" 2>&1 | tee "$out/$name.txt"
  local rc=${PIPESTATUS[0]}
  took[$name]=$(( $(date +%s) - start ))
  if (( rc == 0 )); then verdict[$name]=clean; else verdict[$name]="NOT clean"; fi
  echo
}

run_part fuzz "$root/scripts/fuzz.sh" "${fuzz_args[@]}"
run_part sanitizers "$root/scripts/sanitizers.sh" --no-build
QUORL_BUILD_DIR="$root/build/linux" run_part faults "$root/scripts/faults.sh"
run_part soak "$root/scripts/soak.sh" --build-dir "$root/build/linux" "${soak_args[@]}"

# One line of figures per part, taken from its own table.
fuzz_line=$(awk '$1 ~ /_fuzz$/ { n++; e += $3; f += $6 } END { printf "%d targets, %d executions, %d findings", n, e, f }' \
  "$out/fuzz.txt")
san_line=$(awk '$NF ~ /^[0-9]+$/ && NF >= 10 && $1 != "suite" && $0 !~ /record:/ { r += $(NF-8); f += $(NF-6) }
  END { printf "%d tests run, %d failed", r, f }' "$out/sanitizers.txt")
san_line="$san_line; $(grep -m1 '^sanitizers:' "$out/sanitizers.txt" || echo 'no verdict')"
faults_line=$(grep -m1 '^faults:' "$out/faults.txt" || echo 'no verdict')
soak_line=$(awk '$NF == "clean" { c++ } $NF == "CLEAN" { n++ } END { printf "%d items within their bounds, %d not", c, n }' \
  "$out/soak.txt")

echo "== reliability"
printf '%-11s %-10s %6s  %s\n' part verdict seconds figures
printf '%-11s %-10s %6s  %s\n' fuzz "${verdict[fuzz]}" "${took[fuzz]}" "$fuzz_line"
printf '%-11s %-10s %6s  %s\n' sanitizers "${verdict[sanitizers]}" "${took[sanitizers]}" "$san_line"
printf '%-11s %-10s %6s  %s\n' faults "${verdict[faults]}" "${took[faults]}" "$faults_line"
printf '%-11s %-10s %6s  %s\n' soak "${verdict[soak]}" "${took[soak]}" "$soak_line"
status=0
for p in "${parts[@]}"; do [ "${verdict[$p]}" = clean ] || status=1; done
if (( status == 0 )); then echo "reliability: clean"; else echo "reliability: NOT clean"; fi
exit $status
