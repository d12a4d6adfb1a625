#!/usr/bin/env bash
# Installs quorl-report's npm package (uPlot, which the page embeds, as pinned
# by package-lock.json) into report/node_modules. Does nothing when it is
# there for this lock file; quiet unless it fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../scripts/npm-ci.sh" "$here" uplot/dist/uPlot.iife.min.js
