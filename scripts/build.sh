#!/usr/bin/env bash
# Builds everything: the Linux build (library, quorl-sim, tests, benchmarks),
# the Windows build (DLL, quorl-sim.exe, tests), the ThreadSanitizer unit
# tests and the AddressSanitizer + UndefinedBehaviorSanitizer build (hosted
# code sanitized, the mod libraries as they ship).
# Usage: [QUORL_JOBS=N] scripts/build.sh [linux|win|tsan|asan ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# QUORL_JOBS caps the parallel jobs (a shared machine); all cores by default.
jobs=${QUORL_JOBS:-$(nproc)}
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(linux win tsan asan)
# The tsan build uses CMake's default generator (Unix Makefiles on Debian),
# as most people build, so that the test command keeps that one working too;
# the others use Ninja.
for b in "${builds[@]}"; do
  generator=Ninja
  case "$b" in
    linux) args=() ;;
    win)   args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DQUORL_BUILD_BENCH=OFF) ;;
    tsan)  args=(-DQUORL_TSAN=ON -DQUORL_BUILD_BENCH=OFF); generator= ;;
    asan)  args=(-DQUORL_ASAN=ON -DQUORL_BUILD_BENCH=OFF) ;;
    *) echo "unknown build $b" >&2; exit 2 ;;
  esac
  dir="$root/build/$b"
  # A folder configured with another generator is configured afresh.
  cache="$dir/CMakeCache.txt"
  if [ -f "$cache" ] && ! grep -qx "CMAKE_GENERATOR:INTERNAL=${generator:-${CMAKE_GENERATOR:-Unix Makefiles}}" "$cache"; then
    rm -rf "$cache" "$dir/CMakeFiles"
  fi
  cmake -S "$root" -B "$dir" ${generator:+-G "$generator"} "${args[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
done
