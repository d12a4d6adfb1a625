#!/usr/bin/env bash
# Prepares the Wine prefix of the Windows unit tests: created once, with the
# null display driver so that a test window can be created and brought to the
# front without an X server, and without the crash debugger, which would keep
# a crashed test waiting instead of letting it fail.
set -euo pipefail
prefix="$1"
[ -f "$prefix/.quorl-unit-ready" ] && exit 0
wine_run="$(cd "$(dirname "$0")/.." && pwd)/scripts/wine-run"
export WINEPREFIX="$prefix"
mkdir -p "$(dirname "$prefix")"
# Two test runs at once prepare it once. Wine gets no copy of the lock's
# descriptor, or its server would hold the lock while it lingers.
exec 8>"$prefix.unit-lock"
flock 8
[ -f "$prefix/.quorl-unit-ready" ] && exit 0
# wine-run creates the prefix itself, under its own lock.
"$wine_run" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 8>&-
"$wine_run" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1 8>&- || true
# The desktop process reads the driver when it starts: let this prefix's
# server and desktop end so that the next run starts them afresh.
wineserver -w 8>&-
touch "$prefix/.quorl-unit-ready"
