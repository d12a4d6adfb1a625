#!/bin/sh
# Runs before every mod library's link (the link's launcher): a mod library
# has no C runtime, so nothing runs the code a global with a constructor or
# a destructor needs when the library loads. Every object of the link that
# carries such code (an .init_array or .ctors section) fails the build with a
# message naming the object and its globals; otherwise the link runs.
# Usage: quorl_link_check.sh <objdump> <c++filt or -> -- <link command>...
objdump=$1
cxxfilt=$2
shift 3

objects() {
  for a in "$@"; do
    case "$a" in
      @*) [ -f "${a#@}" ] && objects $(cat "${a#@}") ;;
      *.o|*.obj) printf '%s\n' "$a" ;;
    esac
  done
}

failed=0
for o in $(objects "$@"); do
  [ -f "$o" ] || continue
  "$objdump" -h "$o" 2>/dev/null | grep -qE ' \.(init_array|ctors)([. ]|$)' || continue
  # The globals the load-time code (and, with MinGW, the exit code it
  # registers, __tcf_*) touches: with -fdata-sections each lies
  # in a section of its own, named after it, or it is named itself (a data
  # object of the object file's symbol table: "O" in ELF, type 0 in COFF).
  data=$("$objdump" -t "$o" 2>/dev/null | awk '
    / O / || /\(ty +0\)\(scl +[23]\)/ { print $NF }' | tr '\n' ' ')
  names=$("$objdump" -r "$o" 2>/dev/null | awk -v data=" $data " '
    /^RELOCATION RECORDS FOR \[/ { inside = index($0, ".text.startup") > 0 || index($0, "__tcf_") > 0; next }
    inside && NF >= 3 {
      v = $3; sub(/[-+]0x[0-9a-fA-F]+$/, "", v)
      if (sub(/^\.(bss|data|rodata|tbss|tdata)[.$]/, "", v)) print v
      else if (v !~ /^\./ && v != "__dso_handle" && index(data, " " v " ") > 0) print v
    }' | sort -u)
  # Else the load-time function's own name, which the compiler takes from
  # the first such global (or from the file, which names none).
  [ -n "$names" ] || names=$("$objdump" -h "$o" 2>/dev/null |
    sed -n 's/.*\.text\.startup\._GLOBAL__sub_I_\(_Z[^ ]*\).*/\1/p' | sort -u)
  source=$(basename "$o"); source=${source%.o}; source=${source%.obj}
  if [ -z "$names" ]; then
    echo "$source: error: a global here needs code to run when the library loads (a constructor or a destructor), and a mod library runs none: make it constinit, or make it in the start hook" >&2
  fi
  for n in $names; do
    [ "$cxxfilt" != - ] && n=$(printf '%s\n' "$n" | "$cxxfilt")
    echo "$source: error: the global \`$n\` needs code to run when the library loads (a constructor or a destructor), and a mod library runs none: make it constinit, or make it in the start hook" >&2
  done
  failed=1
done
[ "$failed" = 0 ] || exit 1
exec "$@"
