#!/usr/bin/env bash
# Installs quorl-report's npm package (uPlot, which the page embeds, as pinned
# by package-lock.json) into report/node_modules. Does nothing when it is
# there for this lock file; quiet unless it fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stamp="$here/node_modules/.quorl-lock"
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "report/setup.sh: $tool not found (install Node.js with npm)" >&2; exit 1; }
done
want=$(sha256sum "$here/package-lock.json" | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -f "$here/node_modules/uplot/dist/uPlot.iife.min.js" ]; then
  exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) >"$log" 2>&1; then
  cat "$log" >&2
  echo "report/setup.sh: npm ci failed" >&2
  exit 1
fi
echo "$want" >"$stamp"
