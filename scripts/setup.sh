#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine (as root,
# or through sudo). Does nothing when everything is already there.
set -euo pipefail
packages=(
  g++ cmake ninja-build binutils                 # the Linux build
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 # the Windows build
  wine wine64                                    # running Windows programs headless
  libgtest-dev googletest libbenchmark-dev       # tests (googletest sources for the Windows tests) and benchmarks
  libcli11-dev libtomlplusplus-dev librapidxml-dev libstb-dev libfccp-dev  # quorl-sim's libraries
  fonts-dejavu-core                              # the movie's fonts, the text of quorl-sim's pictures
  haxe                                           # the user-interface movie (ActionScript 3)
  chromium python3-pil                           # the movie's render test in a Flash-compatible player; DDS checks
  valgrind                                       # instruction counts of the benchmarks
  clang-16 libclang-rt-16-dev llvm-16            # fuzz targets (libFuzzer) and sanitizer traces
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The Flash-compatible player of the movie's render test (npm packages).
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -x "$root/tests/ruffle/setup.sh" ]; then "$root/tests/ruffle/setup.sh"; fi
# The charting library that quorl-report embeds in its page (an npm package).
"$root/report/setup.sh"
