#!/bin/sh
# SPDX-License-Identifier: ISC
# The checks of one program of the release, and its tests under the
# root's qemu-user, in a copy of the build root (release/proofs.sh):
#   prove.sh PROGRAM NAME MACHINE ALIGN EMULATOR TOOLS TESTS RESULTS JOBS
# PROGRAM is solinks-VERSION-NAME as built, MACHINE, ALIGN and EMULATOR its
# row of release/machines, TOOLS the root's qemu-user programs; it must be
# static, for MACHINE, at most 96 KiB and aligned to ALIGN KiB, and pass
# the tests built in TESTS that release/tests chooses under EMULATOR of
# TOOLS, JOBS at once.  Their
# results go to RESULTS/NAME, which must equal those of the other
# programs; the line that says it all, to the standard output.
set -eu
[ $# = 9 ] || { echo "usage: prove.sh PROGRAM NAME MACHINE ALIGN EMULATOR TOOLS TESTS RESULTS JOBS" >&2; exit 2; }
program=$1 target=$2 machine=$3 align=$4 emulator=$5 tools=$6 tests=$7 results=$8 jobs=$9
name=$(basename "$program")
limit=98304
here=$(dirname "$0")
. "$here/report.sh"

header=$(readelf -hlW "$program")
echo "$header" | grep -q "Machine: .*$machine" || refuse "$name is not for $machine"
! echo "$header" | grep -q INTERP || refuse "$name has an interpreter"
[ -z "$(readelf -dW "$program" | grep NEEDED)" ] || refuse "$name needs a shared library"
size=$(wc -c <"$program")
[ "$size" -le $limit ] || refuse "$name is $size bytes, over $limit"
aligned=$(echo "$header" | awk '$1 == "LOAD" { print $NF }' | sort -u)
for a in $aligned; do
	[ $((a)) -ge $((align * 1024)) ] || refuse "$name has a segment aligned to $a, not $align KiB"
done
kind=static
echo "$header" | grep -q 'Type: *DYN' && kind=static-pie
run=$(echo "$tools/$emulator" | tr , ' ')
if [ "$emulator" = - ]; then
	run="" under="no emulator"
else
	# "qemu-arm version 10.0.13 (Debian 1:10.0.13+ds-0+deb13u1)"
	version=$("$tools/${emulator%%,*}" --version | sed -n '1s/^[^ ]* version \([^ ]*\).*/\1/p')
	[ -n "$version" ] || refuse "$tools/${emulator%%,*} says no version"
	under="the root's ${emulator%%,*} $version$(echo "$emulator" | sed -n 's/^[^,]*//; s/,/ /gp')"
fi
# The options of release/tests, whose values hold no space; read as
# words, never as patterns of file names.
set -f
chosen=$(awk '!/^#/ && NF' "$here/tests")
SOLINKS_PROGRAM=$program SOLINKS_PROGRAM_EMULATOR=$run \
	ctest --test-dir "$tests" -j "$jobs" $chosen --timeout 120 \
	--output-junit "$results/$target.xml" >"$results/$target.log" 2>&1 ||
	{ cat "$results/$target.log" >&2; refuse "$name failed its tests under $under"; }
grep -oE '<testcase name="[^"]*" [^>]*status="[a-z]*"' "$results/$target.xml" |
	sed 's/ classname.*status=/ /' | sort >"$results/$target"
say "$name: $size bytes, sha256 $(sha256sum <"$program" | cut -d ' ' -f 1)," \
	"$kind, aligned to $aligned," \
	"$(grep -c '"run"' "$results/$target") tests passed and" \
	"$(grep -c '"notrun"' "$results/$target") skipped under $under"
