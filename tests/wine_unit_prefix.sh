#!/usr/bin/env bash
# Prepares the Wine prefix of the Windows unit tests: created once, with the
# null display driver so that a test window can be created and brought to the
# front without an X server, and without the crash debugger, which would keep
# a crashed test waiting instead of letting it fail.
set -euo pipefail
prefix="$1"
[ -f "$prefix/.quorl-unit-ready" ] && exit 0
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
wineboot -i >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1 || true
# The desktop process reads the driver when it starts: let this prefix's
# server and desktop end so that the next run starts them afresh.
wineserver -w
touch "$prefix/.quorl-unit-ready"
