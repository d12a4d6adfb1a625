#!/usr/bin/env bash
# A mod made by scripts/new-mod.sh in an empty folder outside the repository
# builds against an installed SDK (this build, installed into a folder of the
# test's own) and against add_subdirectory of the repository, and passes its
# own quorl-sim test in both; then it runs beside quorl_fps in one game.
# With a toolchain file (the Windows build), the mod is a DLL and its test
# runs quorl-sim.exe under Wine.
# Usage: sdk_template_test.sh <repository> <this build's folder> [<toolchain file>]
set -euo pipefail
root=$1 build=$2 toolchain=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorl-sdk-template.XXXXXX")
trap 'rm -rf "$work"' EXIT
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

"$root/scripts/new-mod.sh" press_count "$work/press_count"
lines=$(cat "$work/press_count"/* | wc -l)
[ "$lines" -lt 100 ] || { echo "FAIL: the template has $lines lines"; exit 1; }

cmake --install "$build" --prefix "$work/sdk" >/dev/null

lib=press_count.so
[ -n "$toolchain" ] && lib=press_count.dll
for how in installed subdirectory; do
  case $how in
    installed)
      sdk=(-DCMAKE_PREFIX_PATH="$work/sdk")
      # A cross build finds packages only under its root path: the package's
      # folder is named.
      [ -n "$toolchain" ] && sdk=(-Dquorl_DIR="$work/sdk/lib/cmake/quorl"
                                  -DCMAKE_TOOLCHAIN_FILE="$work/sdk/share/quorl/cmake/$(basename "$toolchain")") ;;
    subdirectory)
      sdk=(-DQUORL_SOURCE="$root")
      [ -n "$toolchain" ] && sdk+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain") ;;
  esac
  echo "== against the $how SDK"
  cmake -S "$work/press_count" -B "$work/build-$how" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${sdk[@]}" >/dev/null
  cmake --build "$work/build-$how" -j 4 >"$work/build-$how.log" 2>&1 || { cat "$work/build-$how.log"; exit 1; }
  # Stripped, with the debug information beside it.
  [ -f "$work/build-$how/$lib.debug" ] || { echo "FAIL: no $lib.debug"; exit 1; }
  if objdump -h "$work/build-$how/$lib" 2>/dev/null | grep -q '\.debug_info' ||
     { [ -n "$toolchain" ] && x86_64-w64-mingw32-objdump -h "$work/build-$how/$lib" | grep -q '\.debug_info'; }; then
    echo "FAIL: $lib keeps its debug information"; exit 1
  fi
  ctest --test-dir "$work/build-$how" --output-on-failure
done

# Beside quorl_fps in one game: each mod runs, with a log of its own.
fps=$build/quorl_fps.so sim=$build/sim/quorl-sim emulator=
[ -n "$toolchain" ] && fps=$build/quorl_fps.dll sim=$build/sim/quorl-sim.exe emulator=$root/scripts/wine-run
cmake -DSIM="$sim" -DEMULATOR="$emulator" -DMOD="$work/build-installed/$lib" -DDIR="$work/beside" -DSECONDS=4 \
      "-DARGS=--mod|$fps|--press|1s Ctrl+F7" \
      "-DEXPECT=mods/press_count.log|press_count: 1 press(es)|mods/quorl_fps.log|running quorl_fps" \
      -P "$root/cmake/quorl_sim_test.cmake"
