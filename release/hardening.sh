#!/bin/sh
# SPDX-License-Identifier: ISC
# The hardening of one program of the release, as far as a static
# program can have it:
#   hardening.sh PROGRAM MAP
# PROGRAM is solinks-VERSION-NAME as built, MAP the linker's map of its
# link.  It must be position-independent (static-pie), its relocations
# read-only once bound, all of them at start (RELRO, BIND_NOW), its stack
# not executable, and it must have the stack protector: the map says that
# the link took __stack_chk_fail from the C library for an object of the
# program's own (the C library's own objects call it too), which only a
# protected function calls, or reads the canary, __stack_chk_guard, kept
# beside it where no thread's data holds it.  The fortified functions of
# _FORTIFY_SOURCE it cannot have: musl's headers define none, which the
# line says.
set -eu
[ $# = 2 ] || { echo "usage: hardening.sh PROGRAM MAP" >&2; exit 2; }
program=$1 map=$2 name=$(basename "$1")
here=$(dirname "$0")
. "$here/report.sh"
# unhardened WHAT: the refusal of a program without WHAT.
unhardened() { refuse "$name: not hardened: $*"; }

headers=$(readelf -hlW "$program")
echo "$headers" | grep -q 'Type: *DYN' || unhardened "not position-independent (PIE)"
echo "$headers" | grep -q '^ *GNU_RELRO ' || unhardened "no read-only relocations (RELRO)"
readelf -dW "$program" | grep -q 'BIND_NOW\|FLAGS_1.* NOW' ||
	unhardened "relocations not all bound at start (BIND_NOW)"
stack=$(echo "$headers" | awk '$1 == "GNU_STACK" { print $(NF - 1) }')
[ "$stack" = RW ] || unhardened "its stack is ${stack:-of no GNU_STACK}, not RW"
grep -Eq '^ +[^ ]+\.o \(__stack_chk_(fail|fail_local|guard)\)$' "$map" ||
	unhardened "no stack protector: no object of its own calls __stack_chk_fail, says $map"
say "$name: hardened: PIE, RELRO bound at start, a stack not executable," \
	"the stack protector; no FORTIFY, for which musl's headers have nothing"
