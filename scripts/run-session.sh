#!/usr/bin/env bash
# The main job: builds the mod and quorl-sim, plays a simulated session with
# the mod loaded, and prints quorl-sim's summary and the mod's log. The game
# folder (with everything the mod wrote) is left in out/session/.
# Extra arguments go to `quorl-sim run` (e.g. --seconds 120 --seed 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" linux >/dev/null
game="$root/out/session"
rm -rf "$game"
"$root/build/linux/sim/quorl-sim" run --game-dir "$game" --mod "$root/build/linux/quorl_fps.so" --seconds 60 "$@"
echo
echo "== $game/quorl.log"
cat "$game/quorl.log"
