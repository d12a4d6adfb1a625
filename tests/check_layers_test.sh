#!/bin/sh
# tests/check_layers.sh on small trees, each with one include: the ones that
# run up a layer (or across, between quorl-sim's platform and host) fail and
# name the file; the others pass.
# Usage: check_layers_test.sh <source tree>
script=$1/tests/check_layers.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/check_layers.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
failures=0
# case <expect pass|fail> <includer> <include name> <header that exists...>
case_() {
    expect=$1 includer=$2 name=$3; shift 3
    tree=$work/tree
    rm -rf "$tree"
    for dir in quorl-rt/src quorl/src src sim/platform sim/platform/xinput sim/host sim/game sim/session \
               sim/drawing sim/commands; do
        mkdir -p "$tree/$dir"
    done
    for header in "$@"; do : > "$tree/$header"; done
    printf '#include "%s"\n' "$name" > "$tree/$includer"
    message=$(sh "$script" "$tree" 2>&1)
    status=$?
    if [ "$expect" = pass ] && [ $status -ne 0 ]; then
        echo "FAIL: $includer including \"$name\" should pass; got: $message"
        failures=$((failures + 1))
    elif [ "$expect" = fail ] && { [ $status -eq 0 ] || ! printf '%s' "$message" | grep -q "^$includer:1: "; }; then
        echo "FAIL: $includer including \"$name\" should fail naming it; got status $status: $message"
        failures=$((failures + 1))
    fi
}
case_ fail quorl-rt/src/a.cpp menu.h quorl/src/menu.h
case_ fail quorl/src/a.cpp mod.h src/mod.h
case_ pass quorl/src/a.cpp link.h quorl-rt/src/link.h
case_ fail sim/game/a.cpp session.h sim/session/session.h
case_ fail sim/session/a.h plot.h sim/drawing/plot.h
case_ fail sim/drawing/a.cpp lab.h sim/commands/lab.h
case_ fail sim/platform/a.cpp host.h sim/host/host.h
case_ fail sim/host/a.cpp loader.h sim/platform/loader.h
case_ fail sim/platform/xinput/a.cpp loader.h sim/platform/loader.h
case_ pass sim/game/a.cpp host.h sim/host/host.h
case_ pass sim/commands/a.cpp loader.h sim/platform/loader.h
case_ pass sim/session/a.cpp world.h sim/game/world.h
# Beside the includer first: a namesake in a layer above is not what it reads.
case_ pass sim/game/a.cpp plot.h sim/game/plot.h sim/drawing/plot.h
# The host's text.h, though quorl-rt/src has one too.
case_ pass sim/session/a.cpp text.h sim/host/text.h quorl-rt/src/text.h
[ $failures -eq 0 ] && exit 0
exit 1
