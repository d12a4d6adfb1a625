#!/usr/bin/env bash
# The sanitizer runs: builds asan (AddressSanitizer + UndefinedBehaviorSanitizer
# over the hosted code, the mod libraries as they ship) and tsan (the unit
# tests with ThreadSanitizer), runs their suites with every report logged, and
# prints a table: tests run, passed and failed, reports per sanitizer, the
# bytes put down to the runtime record that a stopped copy keeps, and other
# leaks. Exits non-zero when anything is not clean.
# Usage: scripts/sanitizers.sh [--no-build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "${1:-}" = "--no-build" ] || "$root/scripts/build.sh" asan tsan
exec python3 "$root/scripts/sanitizer_runs.py" "$root/build/asan" "$root/build/tsan"
