#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz/ with clang 16 (libFuzzer, ASan and
# UBSan) into build/fuzz and runs each of them, several at once, from a fresh
# copy of its seed corpus; prints a table of executions, corpus sizes and
# findings per target, and exits non-zero when anything was found.
#
#   scripts/fuzz.sh [SECONDS]        each target for SECONDS (default 20)
#   scripts/fuzz.sh --runs N         each target for N executions
#   options: --jobs J (targets at once; default nproc/2), --seed S (the
#            mutations' seed: the same seed walks the same inputs first, so a
#            short run repeats what earlier runs found clean), --workers W
#            (processes per target, default 1: see below), then target
#            names to run only those (e.g. num_fuzz utf_fuzz)
#
# With --workers W each target runs as W processes that share its corpus
# folder (libFuzzer reads the inputs the others added every second), each
# with a seed of its own (S, S+1, ... with --seed) and, with --runs N,
# ceil(N/W) executions; a target then takes W of the machine's cores, so
# J x W processes run at once. The table gives a target's executions summed
# over its workers and its seconds as wall time.
#
# Reproducers of findings are kept in build/fuzz/findings/<target>/; a run's
# corpus and log are in build/fuzz/work/<target>/ (log; log.1 to log.W with
# more than one worker).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

seconds=20
runs=""
seed=""
workers=1
jobs=$(( $(nproc) / 2 ))
(( jobs < 1 )) && jobs=1
only=()
while (( $# > 0 )); do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    [0-9]*) seconds="$1"; shift ;;
    *) only+=("$1"); shift ;;
  esac
done
if ! [[ "$workers" =~ ^[1-9][0-9]*$ ]]; then echo "fuzz: --workers takes a count of at least 1"; exit 2; fi

# Runs started side by side take turns at the build.
mkdir -p "$build"
exec 9>>"$build/.build-lock"
flock 9
cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_ASM_COMPILER=clang-16 >/dev/null ||
  { echo "fuzz: configuring build/fuzz failed"; exit 1; }
ninja -C "$build" -j "${FUZZ_BUILD_JOBS:-6}" >"$build/build.log" 2>&1 ||
  { tail -40 "$build/build.log"; echo "fuzz: building the targets failed"; exit 1; }
flock -u 9
exec 9>&-

targets=()
for src in "$root"/tests/fuzz/*_fuzz.cpp; do
  t=$(basename "$src" .cpp)
  if (( ${#only[@]} > 0 )) && [[ ! " ${only[*]} " == *" $t "* ]]; then continue; fi
  targets+=("$t")
done

# The logs of a target's run: one, or one per worker.
logs_of() {
  if (( workers == 1 )); then echo "$build/work/$1/log"; else
    local i; for (( i = 1; i <= workers; ++i )); do echo "$build/work/$1/log.$i"; done
  fi
}

# One target: a fresh copy of its seeds, its dictionary when it has one, the
# findings of this run only; its workers share the corpus and the findings.
run_one() {
  local t=$1 work="$build/work/$1" found="$build/findings/$1"
  rm -rf "$work" "$found"
  mkdir -p "$work/corpus" "$found"
  [[ -d "$root/tests/fuzz/corpus/$t" ]] && cp -r "$root/tests/fuzz/corpus/$t/." "$work/corpus/"
  local args=(-rss_limit_mb=2048 -timeout=30 -print_final_stats=1 -artifact_prefix="$found/")
  [[ -f "$root/tests/fuzz/$t.dict" ]] && args+=(-dict="$root/tests/fuzz/$t.dict")
  if [[ -n "$runs" ]]; then args+=(-runs="$(( (runs + workers - 1) / workers ))"); else args+=(-max_total_time="$seconds"); fi
  local start=$(date +%s.%N) i=0 log pids=() rc=0
  for log in $(logs_of "$t"); do
    local mine=("${args[@]}")
    [[ -n "$seed" ]] && mine+=(-seed="$(( seed + i ))")
    (cd "$work" && exec "$build/$t" "${mine[@]}" corpus >"$log" 2>&1) &
    pids+=($!)
    i=$(( i + 1 ))
  done
  local pid
  for pid in "${pids[@]}"; do
    wait "$pid"
    local r=$?
    (( rc == 0 )) && rc=$r
  done
  echo "$rc $start $(date +%s.%N)" >"$work/status"
}

mode="${runs:+$runs executions}"
per=""
(( workers > 1 )) && per=", $workers workers each"
echo "fuzz: ${#targets[@]} targets, ${mode:-$seconds s} each, $jobs at once$per"
for t in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n; done
  run_one "$t" &
done
wait

clean=1
printf '\n%-16s %9s %12s %10s %8s %9s\n' target seconds executions exec/s corpus findings
for t in "${targets[@]}"; do
  work="$build/work/$t"
  read -r rc start end <"$work/status"
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }')
  execs=0
  for log in $(logs_of "$t"); do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null | tail -1)
    execs=$(( execs + ${n:-0} ))
  done
  rate=$(awk -v e="$execs" -v s="$secs" 'BEGIN { printf "%.0f", (s > 0 ? e / s : 0) }')
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$build/findings/$t" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
             -o -name 'oom-*' \) | wc -l)
  # A run that failed without leaving a reproducer still counts.
  if (( rc != 0 && findings == 0 )); then findings=1; fi
  (( findings > 0 )) && clean=0
  printf '%-16s %9s %12s %10s %8s %9s\n' "$t" "$secs" "$execs" "$rate" "$corpus" "$findings"
done
echo
if (( clean )); then
  echo "fuzz: clean"
else
  logs=log
  (( workers > 1 )) && logs="log.1 to log.$workers"
  echo "fuzz: NOT clean (reproducers in build/fuzz/findings/, logs in build/fuzz/work/<target>/$logs)"
  exit 1
fi
