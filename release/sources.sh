#!/bin/sh
# SPDX-License-Identifier: ISC
# The sources.list of a rebuild, written from the suites of the release's
# record, never from its addresses or options:
#   sources.sh RECORD ARCHIVE DATES SUITE [SOURCES] >sources.list
# ARCHIVE and DATES are the lines of RECORD's fields Build-Archive ("deb
# URI SUITE COMPONENT...") and Build-Archive-Date ("SUITE
# YYYYMMDDTHHMMSSZ"), which must name the same suites, each once, all of
# the Debian release SUITE of the tarball's release/machines (SUITE,
# SUITE-updates, SUITE-security) and SUITE among them.  A line with an
# option ("deb [trusted=yes] ...") is refused, named.  The sources are
# Debian's archive at the addresses mmdebstrap takes by default, for the
# record's suites and components; or SOURCES, a sources.list of plain
# lines "deb URI SUITE COMPONENT..." that name exactly the record's
# suites, each once: a mirror, or Debian's snapshot archive.
set -eu
[ $# = 4 ] || [ $# = 5 ] || { echo "usage: sources.sh RECORD ARCHIVE DATES SUITE [SOURCES]" >&2; exit 2; }
record=$(basename "$1") archive=$2 dates=$3 suite=$4 sources=${5:-}
fail() {
	echo "rebuild: $*" >&2
	exit 1
}

# plain FILE WHAT: FILE's lines, each "deb URI SUITE COMPONENT...", without
# an option, each suite of Debian's release once: the suites.
plain() {
	LC_ALL=C awk -v what="$2" -v suite="$suite" '
	function refuse(why) {
		gsub(/[^[:print:]]/, "?")
		printf "rebuild: %s \"%s\" %s\n", what, $0, why >"/dev/stderr"
		exit 1
	}
	/^[ \t]*(#|$)/ { next }
	/\[|\]/ { refuse("carries an option, which a rebuild never takes") }
	$1 != "deb" || NF < 4 { refuse("is not \"deb URI SUITE COMPONENT...\"") }
	$3 != suite && $3 != suite "-updates" && $3 != suite "-security" {
		refuse("names a suite that is not of Debian " suite)
	}
	$3 in seen { refuse("names " $3 " again") }
	{
		for (i = 4; i <= NF; i++)
			if ($i !~ /^(main|contrib|non-free|non-free-firmware)$/)
				refuse("names a component that is not Debian'\''s")
		seen[$3]
		print $3
	}' "$1"
}

plain "$archive" "$record: its Build-Archive line" >"$archive.suites"
grep -qx "$suite" "$archive.suites" || fail "$record: its Build-Archive names no $suite"
bad=$(LC_ALL=C grep -nvE '^[a-z][a-z-]* [0-9]{8}T[0-9]{6}Z$' "$dates" | cut -d : -f 1 | paste -s -d ,) || true
[ -z "$bad" ] || fail "$record: line $bad of its Build-Archive-Date is not \"SUITE YYYYMMDDTHHMMSSZ\""
[ "$(LC_ALL=C sort "$archive.suites")" = "$(cut -d ' ' -f 1 "$dates" | LC_ALL=C sort)" ] ||
	fail "$record: its Build-Archive-Date names other suites than its Build-Archive:" \
		"$(cut -d ' ' -f 1 "$dates" | paste -s -d ' ')"
if [ -n "$sources" ]; then
	plain "$sources" "SOLINKS_SOURCES=$sources: its line" >"$archive.sources" || exit 1
	[ "$(LC_ALL=C sort "$archive.suites")" = "$(LC_ALL=C sort "$archive.sources")" ] ||
		fail "SOLINKS_SOURCES=$sources names the suites $(paste -s -d ' ' "$archive.sources")," \
			"where $record has $(paste -s -d ' ' "$archive.suites")"
	grep -v '^[[:space:]]*\(#\|$\)' "$sources"
else
	while read -r type uri each components; do
		case $each in
		*-security) uri=http://security.debian.org/debian-security ;;
		*) uri=http://deb.debian.org/debian ;;
		esac
		echo "deb $uri $each $components"
	done <"$archive"
fi
