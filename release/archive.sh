#!/bin/sh
# SPDX-License-Identifier: ISC
# What the build root is made from, run in it as release/root.sh makes it,
# while its package lists are still there:
#   archive.sh TOOL
# writes /made-from: the tool that made it (TOOL, "mmdebstrap 1.3.5"), the
# sources of its packages, and for each the date of the archive they were
# taken from (its InRelease's), in the form of Debian's snapshot archive
# (20261218T091252Z), so that the same packages can be found again.
set -eu
[ $# = 1 ] || { echo "usage: archive.sh TOOL" >&2; exit 2; }
{
	echo "Build-Tool: $1"
	echo "Build-Archive:"
	grep '^deb ' /etc/apt/sources.list | sed 's/^/ /'
	echo "Build-Archive-Date:"
	grep '^deb ' /etc/apt/sources.list | while read -r type uri suite rest; do
		lists=/var/lib/apt/lists/$(echo "${uri#*://}" | sed 's,/*$,,; s,/,_,g')_dists_$suite
		date=$(sed -n 's/^Date: //p' "${lists}_InRelease")
		[ -n "$date" ] || { echo "no date in ${lists}_InRelease" >&2; exit 1; }
		echo " $suite $(date -u -d "$date" +%Y%m%dT%H%M%SZ)"
	done
} >/made-from
