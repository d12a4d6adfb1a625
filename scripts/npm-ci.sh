#!/usr/bin/env bash
# Installs a folder's npm packages, as pinned by its package-lock.json, into
# its node_modules. Does nothing when they are there for this lock file (and
# each given path below node_modules exists); quiet unless it fails.
#   scripts/npm-ci.sh FOLDER PATH...      (PATHs relative to FOLDER/node_modules)
set -euo pipefail
dir=$(cd "$1" && pwd)
shift
name="scripts/npm-ci.sh ${dir#"$(cd "$(dirname "$0")/.." && pwd)/"}"
stamp="$dir/node_modules/.quorl-lock"
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "$name: $tool not found (install Node.js with npm)" >&2; exit 1; }
done
want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
installed=false
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  installed=true
  for p in "$@"; do [ -e "$dir/node_modules/$p" ] || installed=false; done
fi
$installed && exit 0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error) >"$log" 2>&1; then
  cat "$log" >&2
  echo "$name: npm ci failed" >&2
  exit 1
fi
echo "$want" >"$stamp"
