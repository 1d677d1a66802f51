#!/bin/sh
# SPDX-License-Identifier: ISC
# An install of solinks, as the release proves its tarball's
# (release/dist.sh) and CI every other (the README's, the .rpm's, the
# .deb's, the Download lines'), from these lines alone:
#   installed.sh files
# prints what an install holds below its prefix /usr: each file and
# folder, as find prints them from the top of a staging folder, in the C
# locale's order.
#   installed.sh program PROGRAM
# in a fresh folder of a library and a file beside it, PROGRAM -m makes
# the library's link, and -r removes it and leaves the two as they were;
# it says so, or refuses (release/report.sh).
set -eu
. "$(dirname "$0")/report.sh"
files() {
	printf '%s\n' ./usr ./usr/bin ./usr/bin/solinks ./usr/share ./usr/share/doc \
		./usr/share/doc/solinks ./usr/share/doc/solinks/LICENSE ./usr/share/doc/solinks/NEWS \
		./usr/share/man ./usr/share/man/man1 ./usr/share/man/man1/solinks.1.gz
}
program() {
	folder=$(mktemp -d "${TMPDIR:-/tmp}/solinks-installed.XXXXXX")
	trap 'rm -rf "$folder"' EXIT
	trap 'exit 1' HUP INT TERM
	# Each step chained: set -e does not hold in a subshell whose status
	# is tested.
	(
		cd "$folder" &&
			echo "a library" >libexample.so.1.2.3 &&
			echo "notes" >notes.txt &&
			"$1" -m &&
			made=$(readlink libexample.so.1) &&
			[ "$made" = libexample.so.1.2.3 ] &&
			"$1" -r &&
			left=$(ls -A | paste -s -d ' ') &&
			[ "$left" = "libexample.so.1.2.3 notes.txt" ] &&
			[ "$(cat libexample.so.1.2.3 notes.txt)" = "a library
notes" ] &&
			say "installed program: made libexample.so.1 -> $made, and -r left $left"
	) || { ls -lA "$folder" >&2; refuse "the installed program did not make and remove the link"; }
}
case ${1:-}:$# in
files:1) files ;;
program:2) program "$2" ;;
*) echo "usage: installed.sh files | program PROGRAM" >&2; exit 2 ;;
esac
