#!/bin/sh
# SPDX-License-Identifier: ISC
# release/machines, held against itself and against what lists the
# machines beside it in the source, before anything is built:
#   machines.sh SOURCE
# Its rows must be whole; every program boots a kernel, every kernel is a
# program's; every cross compiler has its toolchain file in cmake/; and
# the README's Download table has a row for each program, and for no
# other.  Each fault is a line that names the file and the machine.
set -eu
[ $# = 1 ] || { echo "usage: machines.sh SOURCE" >&2; exit 2; }
here=$(dirname "$0")
. "$here/report.sh"
. "$here/forms.sh"
cd "$1"
table=release/machines
faults=$(awk -v table="$table" -v stamp="$stamp_form" '
	function fault(what) { print "fault " table ": " what; bad = 1 }
	/^#/ || NF == 0 { next }
	$1 == "debian" { debian++; release = $2; if (NF != 2) fault("a debian line has not 2 fields") ; next }
	$1 == "program" {
		if (NF != 7) fault($2 ": its program line has not 7 fields")
		if ($2 in program) fault($2 ": two program lines")
		program[$2] = $4; order[++n] = $2; next
	}
	$1 == "kernel" {
		if (NF != 11) fault($2 " on " $4 ": its kernel line has not 11 fields")
		if (($2, $4) in kernel) fault($2 " on " $4 ": two kernel lines")
		kernel[$2, $4] = 1; boots[$2]++; booted[++k] = $2
		suite[k] = $3; where[k] = $2 " on " $4; next
	}
	{ fault("an unknown line: " $0) }
	END {
		if (debian != 1) fault("not one line \"debian SUITE\"")
		for (i = 1; i <= k; i++) {
			if (!(booted[i] in program)) fault(booted[i] ": No program, but a kernel line")
			# An older release leaves the mirror for archive.debian.org:
			# the snapshot archive serves it, before and after, at a state.
			older = suite[i]; sub(/@.*/, "", older)
			if (older == release && suite[i] != release)
				fault(where[i] ": " suite[i] ": the root\047s own release comes from its mirror, at no state")
			else if (older != release && suite[i] !~ "^[a-z]+@" stamp "$")
				fault(where[i] ": " suite[i] " is not the root\047s " release ": name the state of Debian\047s snapshot archive to take it from, " older "@YYYYMMDDTHHMMSSZ")
			else if (suite[i] != release && (older in state) && state[older] != suite[i])
				fault(where[i] ": " suite[i] ": another state of " older " than " state[older])
			state[older] = suite[i]
		}
		for (i = 1; i <= n; i++) {
			if (!boots[order[i]]) fault(order[i] ": No kernel: no kernel line boots it")
			if (program[order[i]] != "-")
				print "toolchain " order[i] " " program[order[i]]
			print "name " order[i]
		}
	}' "$table")
if printf '%s\n' "$faults" | grep -q '^fault '; then
	printf '%s\n' "$faults" | sed -n 's/^fault //p' | while IFS= read -r fault; do
		tell "$fault"
	done
	exit 1
fi
echo "$faults" | awk '$1 == "toolchain" { print $2, $3 }' | while read -r target triplet; do
	[ -f "cmake/$triplet.cmake" ] ||
		refuse "$table: $target: no toolchain file cmake/$triplet.cmake for $triplet-g++"
done
names=$(echo "$faults" | awk '$1 == "name" { print $2 }' | sort)
download=$(awk '/^## / { here = $0 == "## Download" }
	here && /^\|/ && match($0, /`solinks-VERSION-[^`]*`/) {
		print substr($0, RSTART + 17, RLENGTH - 18) }' README.md | sort)
bad=""
for target in $names; do
	echo "$download" | grep -qx "$target" ||
		{ tell "README.md: its Download table has no row for solinks-VERSION-$target, which $table makes"; bad=1; }
done
for target in $download; do
	echo "$names" | grep -qx "$target" ||
		{ tell "README.md: its Download table has solinks-VERSION-$target, which $table does not make"; bad=1; }
done
[ -z "$bad" ]
