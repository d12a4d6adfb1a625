#!/usr/bin/env bash
# The library's binary interface: the DLL has no import table (import
# directory zero, no .idata section) and exports exactly the specified names;
# the Linux library exports only quorl_/QUORL_ names and needs no symbol from
# the process that loads it.
set -euo pipefail
lib="$1"
fail() { echo "FAIL: $*"; exit 1; }

# Prints the DLL's import directory (data directory 1) as "RVA SIZE" in hex on
# the first line, then its section names, one per line, read from the file's
# own headers.
pe_imports() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
    sys.exit("not a PE file")
sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
optional = pe + 24
if struct.unpack_from("<H", data, optional)[0] != 0x20B:
    sys.exit("not a PE32+ image")
# PE32+: NumberOfRvaAndSizes at 108, the data directories from 112, 8 bytes each.
count = struct.unpack_from("<I", data, optional + 108)[0]
rva, size = struct.unpack_from("<II", data, optional + 112 + 8) if count > 1 else (0, 0)
print(f"{rva:#x} {size:#x}")
table = optional + optional_size
for i in range(sections):
    print(data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("latin-1"))
PY
}

case "$lib" in
*.dll)
  headers=$(pe_imports "$lib") || fail "can't read the DLL's headers"
  read -r import_rva import_size <<<"$headers"
  [ "$import_rva" = 0x0 ] && [ "$import_size" = 0x0 ] ||
    fail "the DLL has an import directory (RVA $import_rva, size $import_size)"
  if tail -n +2 <<<"$headers" | grep -qx '\.idata'; then fail "the DLL has an .idata section"; fi
  dump=$(x86_64-w64-mingw32-objdump -p "$lib")
  if grep -q 'DLL Name:' <<<"$dump"; then fail "the DLL has imports: $(grep 'DLL Name:' <<<"$dump" | tr '\n' ' ')"; fi
  # The export table lists "[ordinal] name" rows after "[Ordinal/Name Pointer] Table".
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{on=1;next} on && /^[ \t]*\[/{print $NF} on && /^$/{on=0}' <<<"$dump" | sort)
  want=$(printf '%s\n' QUORL_GAME_TABLE QUORL_LINK __CxxFrameHandler3 bcmp memcmp memcpy memmove memset \
         quorl_early_init quorl_input_hook quorl_queue_action quorl_unload | sort)
  # A stripped DLL keeps its symbols in the debug file beside it.
  symbols="$lib"
  [ -f "$lib.debug" ] && symbols="$lib.debug"
  link_at=$(x86_64-w64-mingw32-nm "$symbols" | awk '$3 == "QUORL_LINK" {print $1}')
  data_at=$(x86_64-w64-mingw32-nm "$symbols" | awk '$3 == "__data_start__" {print $1}')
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
