#!/usr/bin/env bash
# The soak: builds the Linux build, then in one quorl-sim process hot-reloads
# quorl_fps 1000 times and plays a 24-simulated-hour city_drive with
# everything on and a benchmark every 20 minutes. Prints the table of the
# mod's heap, quorl-sim's own memory and the mod's bounded files against
# their bounds; exits non-zero when anything is not clean.
#
#   scripts/soak.sh [--build-dir DIR] [quorl-sim soak options]
#   --build-dir DIR   use that (already built) build instead of building build/linux
#   e.g. scripts/soak.sh --reloads 200 --hours 6
#
# The game folders are left in the build's soak/ folder for a look at the files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=""
args=()
while (( $# > 0 )); do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ -z "$build" ]; then
  "$root/scripts/build.sh" linux
  build="$root/build/linux"
fi
start=$(date +%s)
status=0
"$build/sim/quorl-sim" soak --mod "$build/quorl_fps.so" --game-dir "$build/soak" "${args[@]}" || status=$?
echo "soak: $(( $(date +%s) - start )) s"
exit $status
