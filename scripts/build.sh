#!/usr/bin/env bash
# Builds everything: the Linux build (library, quorl-sim, tests, benchmarks),
# the Windows build (DLL, quorl-sim.exe, tests) and the ThreadSanitizer unit
# tests. Usage: scripts/build.sh [linux|win|tsan ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(linux win tsan)
for b in "${builds[@]}"; do
  case "$b" in
    linux) args=() ;;
    win)   args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DQUORL_BUILD_BENCH=OFF) ;;
    tsan)  args=(-DQUORL_TSAN=ON -DQUORL_BUILD_BENCH=OFF) ;;
    *) echo "unknown build $b" >&2; exit 2 ;;
  esac
  cmake -S "$root" -B "$root/build/$b" -G Ninja "${args[@]}" >/dev/null
  ninja -C "$root/build/$b" -j "$jobs"
done
