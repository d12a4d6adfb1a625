#!/bin/sh
# The SDK's build errors in the modder's words: each snippet here is compiled
# the way quorl_add_mod compiles a mod's sources (and, for the globals, its
# objects checked the way quorl_add_mod checks them before the link); the
# build must fail with the message given.
# Usage: check.sh <c++ compiler> <objdump> <repository>
cxx=$1 objdump=$2 root=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorl-sdk-errors.XXXXXX")
trap 'rm -rf "$work"' EXIT
flags="-std=c++20 -O2 -ffreestanding -fno-exceptions -fno-rtti -ffunction-sections -fdata-sections -I$root/quorl-rt/src -I$root/quorl/src"
status=0

expect() {  # <snippet> <what the message must say>
  snippet=$1 want=$2
  name=$(basename "$snippet" .cpp)
  if $cxx $flags -c "$here/$snippet" -o "$work/$name.cpp.o" >"$work/$name.out" 2>&1; then
    sh "$root/cmake/quorl_link_check.sh" "$objdump" c++filt -- true "$work/$name.cpp.o" >>"$work/$name.out" 2>&1
    built=$?
  else
    built=1
  fi
  if [ "$built" = 0 ]; then
    echo "FAIL: $snippet built"; status=1
  elif ! grep -qF -- "$want" "$work/$name.out"; then
    echo "FAIL: $snippet: the message does not say: $want"; cat "$work/$name.out"; status=1
  else
    echo "ok: $snippet: $want"
  fi
}

expect bad_mod_name.cpp "the_mod_name_must_be_1_to_47_lower_case_letters_digits_underscores_or_dashes"
expect long_mod_name.cpp "the_mod_name_must_be_1_to_47_lower_case_letters_digits_underscores_or_dashes"
expect global_constructor.cpp "global_constructor.cpp: error: the global \`g_press_counter\` needs code to run when the library loads (a constructor or a destructor), and a mod library runs none: make it constinit, or make it in the start hook"
expect global_destructor.cpp "global_destructor.cpp: error: the global \`press::g_log_buffer\` needs code to run when the library loads"
exit $status
