#!/usr/bin/env bash
# Builds everything: the Linux build (library, quorl-sim, tests, benchmarks),
# the Windows build (DLL, quorl-sim.exe, tests), the ThreadSanitizer unit
# tests and the AddressSanitizer + UndefinedBehaviorSanitizer build (hosted
# code sanitized, the mod libraries as they ship).
# Usage: scripts/build.sh [linux|win|tsan|asan ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(linux win tsan asan)
for b in "${builds[@]}"; do
  case "$b" in
    linux) args=() ;;
    win)   args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DQUORL_BUILD_BENCH=OFF) ;;
    tsan)  args=(-DQUORL_TSAN=ON -DQUORL_BUILD_BENCH=OFF) ;;
    asan)  args=(-DQUORL_ASAN=ON -DQUORL_BUILD_BENCH=OFF) ;;
    *) echo "unknown build $b" >&2; exit 2 ;;
  esac
  cmake -S "$root" -B "$root/build/$b" -G Ninja "${args[@]}" >/dev/null
  ninja -C "$root/build/$b" -j "$jobs"
done
