#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs every
# test — Linux unit and end-to-end tests, the ThreadSanitizer unit tests, the
# unit and end-to-end tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# the Windows tests under Wine, and a short run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" linux win tsan asan
export QUORL_WINEPREFIX="$root/build/wineprefix"
status=0
for b in linux tsan asan win; do
  echo "== tests: $b"
  ctest --test-dir "$root/build/$b" --output-on-failure -j 4 || status=1
done
echo "== fuzz: every target for 20 s"
FUZZ_BUILD_JOBS=$(nproc) "$root/scripts/fuzz.sh" --seed 1 20 || status=1
exit $status
