#!/usr/bin/env bash
# The fault matrix: sessions of quorl_fps in quorl-sim in which one host file
# service (create, read, write, a short write, flush, close, move, delete,
# folder creation) fails at its Nth call for every N a session reaches, an
# allocation fails (the first 100 and 100 more spread over the session), or
# the game refuses one of the commands the session calls. Each case is checked
# for its stated log line, no crash, every file as it was or a complete new
# version, and nothing reported written that isn't. Prints a table and exits
# non-zero when a case failed.
#
#   scripts/faults.sh [--service NAME] [--seconds N] [--jobs N] [--alloc-cases N] [--keep]
#
# Builds build/linux first (or uses the build in $QUORL_BUILD_DIR as it is).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUORL_BUILD_DIR:-}"
if [ -z "$build" ]; then
  build="$root/build/linux"
  "$root/scripts/build.sh" linux >/dev/null
fi
exec "$build/sim/quorl-sim" faults "$@"
