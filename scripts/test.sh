#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs every
# test — Linux unit and end-to-end tests, the ThreadSanitizer unit tests, the
# unit and end-to-end tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# and the Windows tests under Wine.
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
exit $status
