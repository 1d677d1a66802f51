#!/bin/sh
# SPDX-License-Identifier: ISC
# The proofs of the release's programs, run in a copy of the build root
# (release/in-root.sh) beside their boots, so that the readelf that reads
# each program, the suite that tests it and the ctest that runs the suite
# are the root's, at the versions its record names, as its qemu-user is:
#   proofs.sh
# /proofs/programs has a line "RELEASE NAME MACHINE ALIGN EMULATOR" for
# each program, RELEASE being solinks-VERSION and the rest its row of
# release/machines; /proofs/NAME/ holds the program as published, the
# linker's map of its link and its control where it has one;
# /build/suite, the suite that release/build.sh built from /src.  For
# each program, one after the other: release/prove.sh, the same results
# as the first program's, release/hardening.sh; then each control,
# aligned to 4 KiB, under its qemu-user.  The lines of the report go to
# /proofs/proved/report; where a proof fails, what it said, its refusal
# last, to /proofs/proved/failed instead, which release/programs.sh
# reads: a run in the root that fails leaves nothing.
set -eu
[ $# = 0 ] || { echo "usage: proofs.sh" >&2; exit 2; }
here=$(dirname "$0")
. "$here/report.sh"
proved=/proofs/proved
mkdir -p "$proved/results"
# proofs: every proof, its lines on standard output; stops at the first
# that fails, in a subshell of its own, whose status the caller tests
# (where errexit holds not).
proofs() {
	first=""
	while read -r release target machine align emulator; do
		program=/proofs/$target/$release-$target
		sh "$here/prove.sh" "$program" "$target" "$machine" "$align" "$emulator" /usr/bin \
			/build/suite "$proved/results" "$(nproc)" || exit 1
		sh "$here/hardening.sh" "$program" "/proofs/$target/solinks.map" || exit 1
		first=${first:-$target}
		diff "$proved/results/$first" "$proved/results/$target" >&2 ||
			refuse "$release-$target gave other results than $release-$first"
	done </proofs/programs || exit 1
	while read -r release target machine align emulator; do
		control=/proofs/$target/control
		[ -e "$control" ] || continue
		aligned=$(readelf -lW "$control" | awk '$1 == "LOAD" { print $NF }' | sort -u)
		[ "$aligned" = 0x1000 ] || refuse "the control for $target is aligned to $aligned"
		ran=$($(echo "/usr/bin/$emulator" | tr , ' ') "$control") ||
			refuse "the control for $target does not run under $emulator either"
		say "the control for $target, aligned to $aligned, under the root's ${emulator%%,*}: $ran"
	done </proofs/programs
}
(proofs) >"$proved/report" 2>"$proved/said" || mv "$proved/said" "$proved/failed"
