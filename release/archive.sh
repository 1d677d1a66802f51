#!/bin/sh
# SPDX-License-Identifier: ISC
# What the build root is made from, run in it as release/root.sh makes it,
# while its package lists are still there:
#   archive.sh TOOL
# writes /made-from: the tool that made it (TOOL, "mmdebstrap 1.3.5"), the
# sources of its packages, and for each suite the state of the archive
# they were taken from: the Date: of its InRelease, in the form of
# Debian's snapshot archive (20261218T091252Z), and the InRelease's
# SHA-256, which tells that state from any other of the same date, so
# that the same packages can be found again.  The InRelease files
# themselves stay in /made-from.d, as SUITE_InRelease, copied from apt's
# lists, where release/inrelease.sh, beside this script, finds them.
set -eu
[ $# = 1 ] || { echo "usage: archive.sh TOOL" >&2; exit 2; }
here=$(dirname "$0")
. "$here/report.sh"
. "$here/forms.sh"
mkdir -p /made-from.d
# release URI SUITE: apt's list of the InRelease of SUITE at URI.
release() { sh "$here/inrelease.sh" /var/lib/apt/lists "$1" "$2"; }
# sources: the root's sources.list lines, wherever mmdebstrap wrote them
# (sources.list for its own mirror, sources.list.d for one it was given).
sources() { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | grep '^deb '; }
sources | while read -r _ uri suite rest; do
	cp "$(release "$uri" "$suite")" "/made-from.d/${suite}_InRelease"
done
{
	echo "Build-Tool: $1"
	echo "Build-Archive:"
	sources | sed 's/^/ /'
	echo "Build-Archive-Date:"
	sources | while read -r _ uri suite rest; do
		date=$(sed -n 's/^Date: //p' "/made-from.d/${suite}_InRelease")
		[ -n "$date" ] || refuse "no date in $(release "$uri" "$suite")"
		echo " $suite $(stamp "$date")"
	done
	echo "Build-Archive-InRelease:"
	sources | while read -r _ uri suite rest; do
		echo " $suite $(sha256sum <"/made-from.d/${suite}_InRelease" | cut -d ' ' -f 1)"
	done
} >/made-from
