#!/usr/bin/env bash
# A mod made by scripts/new-mod.sh in an empty folder outside the repository
# builds against an installed SDK (this build, installed into a folder of the
# test's own) and against add_subdirectory of the repository, and passes its
# own quorl-sim test in both.
# Usage: sdk_template_test.sh <repository> <this build's folder>
set -euo pipefail
root=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/quorl-sdk-template.XXXXXX")
trap 'rm -rf "$work"' EXIT
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

"$root/scripts/new-mod.sh" press_count "$work/press_count"
lines=$(cat "$work/press_count"/* | wc -l)
[ "$lines" -lt 100 ] || { echo "FAIL: the template has $lines lines"; exit 1; }

cmake --install "$build" --prefix "$work/sdk" >/dev/null

for how in installed subdirectory; do
  case $how in
    installed) sdk=(-DCMAKE_PREFIX_PATH="$work/sdk") ;;
    subdirectory) sdk=(-DQUORL_SOURCE="$root") ;;
  esac
  echo "== against the $how SDK"
  cmake -S "$work/press_count" -B "$work/build-$how" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${sdk[@]}" >/dev/null
  cmake --build "$work/build-$how" -j 4 >"$work/build-$how.log" 2>&1 || { cat "$work/build-$how.log"; exit 1; }
  # Stripped, with the debug information beside it.
  [ -f "$work/build-$how/press_count.so.debug" ] || { echo "FAIL: no press_count.so.debug"; exit 1; }
  if readelf -S "$work/build-$how/press_count.so" | grep -q '\.debug_info'; then echo "FAIL: press_count.so keeps its debug information"; exit 1; fi
  ctest --test-dir "$work/build-$how" --output-on-failure
done
