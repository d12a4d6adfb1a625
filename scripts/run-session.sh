#!/usr/bin/env bash
# The main job: builds the mod and quorl-sim, plays a simulated session with
# the mod loaded, and prints quorl-sim's summary and the mod's log. The game
# folder (with everything the mod wrote) is left in out/session/, with the
# session record (session.jsonl), its picture (session.png) and screenshots of
# the screen at 30 s and 80 s (screen_30s.png, screen_80s.png) and of the menu
# at 113.5 s and 115 s (screen_menu.png, screen_stats.png); a shorter session
# takes them at its end. It ends by writing the player's report page of the
# session (report.html, made by quorl-report).
# By default: the built-in scenario for two minutes, the player switching
# auto-tune on (Ctrl+End's action) one second in, starting a 60-second
# benchmark (Ctrl+PageDown's) at 50 s, and at 112 s opening the menu
# (Ctrl+Insert), going up five rows to "Live stats", opening it and closing
# the menu again at 117 s. Arguments replace that and go to `quorl-sim run`
# (e.g. --scenario city_drive --seconds 300 --seed 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" linux >/dev/null
game="$root/out/session"
rm -rf "$game"
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--seconds 120 --queue "1s fps_auto" --queue "50s fps_benchmark"
  --press "112s Ctrl+Insert" --press "112.5s Up x5" --press "114s Enter" --press "117s Escape x2")
"$root/build/linux/sim/quorl-sim" run --game-dir "$game" --mod "$root/build/linux/quorl_fps.so" \
  --record "$game/session.jsonl" --plot "$game/session.png" \
  --screenshot "30:$game/screen_30s.png" --screenshot "80:$game/screen_80s.png" \
  --screenshot "113.5:$game/screen_menu.png" --screenshot "115:$game/screen_stats.png" "${args[@]}"
echo
echo "== the session record: $game/session.jsonl"
echo "== the session plot:   $game/session.png"
echo "== screenshots:        $game/screen_30s.png, $game/screen_80s.png, $game/screen_menu.png, $game/screen_stats.png"
"$root/build/linux/report/quorl-report" "$game" --out "$game/report.html" >/dev/null
echo "== the report page:    $game/report.html"
echo
echo "== $game/quorl.log"
cat "$game/quorl.log"
