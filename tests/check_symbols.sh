#!/usr/bin/env bash
# The library's binary interface: the DLL imports nothing and exports exactly
# the specified names; the Linux library exports only quorl_/QUORL_ names and
# needs no symbol from the process that loads it.
set -euo pipefail
lib="$1"
fail() { echo "FAIL: $*"; exit 1; }

case "$lib" in
*.dll)
  dump=$(x86_64-w64-mingw32-objdump -p "$lib")
  if grep -q 'DLL Name:' <<<"$dump"; then fail "the DLL has imports: $(grep 'DLL Name:' <<<"$dump" | tr '\n' ' ')"; fi
  # The export table lists "[ordinal] name" rows after "[Ordinal/Name Pointer] Table".
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{on=1;next} on && /^[ \t]*\[/{print $NF} on && /^$/{on=0}' <<<"$dump" | sort)
  want=$(printf '%s\n' QUORL_GAME_TABLE QUORL_LINK __CxxFrameHandler3 bcmp memcmp memcpy memmove memset \
         quorl_early_init quorl_input_hook quorl_queue_action quorl_unload | sort)
  link_at=$(x86_64-w64-mingw32-nm "$lib" | awk '$3 == "QUORL_LINK" {print $1}')
  data_at=$(x86_64-w64-mingw32-nm "$lib" | awk '$3 == "__data_start__" {print $1}')
  [ -n "$link_at" ] && [ "$link_at" = "$data_at" ] || fail "QUORL_LINK ($link_at) does not open the writable data ($data_at)"
  [ "$exports" = "$want" ] || fail "DLL exports differ:
got:
$exports
want:
$want"
  ;;
*)
  exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
  want=$(printf '%s\n' QUORL_GAME_TABLE QUORL_LINK quorl_early_init quorl_input_hook quorl_queue_action quorl_unload | sort)
  [ "$exports" = "$want" ] || fail "shared library exports differ:
got:
$exports
want:
$want"
  link_at=$(nm -D --defined-only "$lib" | awk '$3 == "QUORL_LINK" {print $1}')
  data_at=$(readelf -SW "$lib" | awk '$2 == ".data" {print $4}')
  [ -n "$link_at" ] && [ "$((16#$link_at))" = "$((16#$data_at))" ] ||
    fail "QUORL_LINK ($link_at) does not open the writable data ($data_at)"
  undefined=$(nm -D --undefined-only "$lib" | awk '{print $NF}')
  [ -z "$undefined" ] || fail "the library needs symbols from the process: $undefined"
  needed=$(readelf -d "$lib" | grep NEEDED || true)
  [ -z "$needed" ] || fail "the library needs other libraries: $needed"
  if readelf -S "$lib" | grep -qE '\.init_array|\.ctors'; then fail "the library has static constructors"; fi
  ;;
esac
echo "ok: $(basename "$lib") has the expected exports and no imports"
