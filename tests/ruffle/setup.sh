#!/usr/bin/env bash
# Installs the render test's npm packages (the Ruffle player and Playwright's
# browser driver, as pinned by package-lock.json) into tests/ruffle/node_modules.
# Does nothing when they are there for this lock file; quiet unless it fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../scripts/npm-ci.sh" "$here" @ruffle-rs/ruffle playwright-core
