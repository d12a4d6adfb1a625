#!/bin/sh
# Every cpp block of docs/modding.md compiles as one source file of a mod:
# after the SDK's headers and `using namespace quorl;`, with the flags
# quorl_add_mod gives a mod's sources.
# Usage: modding_examples.sh <c++ compiler> <repository>
cxx=$1 root=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/quorl-modding.XXXXXX")
trap 'rm -rf "$work"' EXIT
awk -v dir="$work" '
  /^```cpp$/ { n++; file = sprintf("%s/example_%02d.cpp", dir, n); inside = 1
               print "#include \"events.h\"\n#include \"game.h\"\n#include \"log.h\"\n#include \"mod.h\"\n#include \"schedule.h\"\n#include \"storage.h\"\n#include \"textures.h\"\nusing namespace quorl;" > file
               printf "#line %d \"docs/modding.md\"\n", NR + 1 >> file; next }
  /^```$/ && inside { inside = 0; close(file); next }
  inside { print >> file }
' "$root/docs/modding.md"
count=$(ls "$work" | wc -l)
[ "$count" -gt 0 ] || { echo "FAIL: no cpp blocks in docs/modding.md"; exit 1; }
status=0
for f in "$work"/example_*.cpp; do
  $cxx -std=c++20 -fsyntax-only -ffreestanding -fno-exceptions -fno-rtti -Wall -Wextra -Werror \
      -Wno-missing-field-initializers -I"$root/quorl-rt/src" -I"$root/quorl/src" "$f" || status=1
done
[ "$status" = 0 ] && echo "ok: $count examples of docs/modding.md compile"
exit $status
