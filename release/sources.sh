#!/bin/sh
# SPDX-License-Identifier: ISC
# The sources.list of a rebuild, written from the suites of the release's
# record, never from its addresses or options:
#   sources.sh RECORD FIELDS SUITE [SOURCES] >sources.list
# FIELDS holds the record's fields as release/buildinfo.sh checked them:
# Build-Archive, each line "deb URI SUITE COMPONENT...", which must name
# each suite once, all of the Debian release SUITE of the tarball's
# release/machines (SUITE, SUITE-updates, SUITE-security) and SUITE among
# them, each of Debian's main alone, as the release is; Build-Archive-Date
# and Build-Archive-InRelease, which must name the same suites.  A line
# with an option ("deb [trusted=yes] ..."), an address but a plain
# http:// or https:// one (apt's mirror+, file: or copy: methods would
# ask or read elsewhere than its host), a component but main (contrib's
# packages may download from their vendors as the root is made), or any
# other line, a comment too, is refused, named.  The sources are
# Debian's archive at the addresses mmdebstrap takes by default, for the
# record's suites; or SOURCES, a sources.list of plain lines "deb URI
# SUITE main" (and comments) that name exactly the record's suites, each
# once: a mirror, or Debian's snapshot archive.
# Each line is written from the values checked, never copied.
set -eu
[ $# = 3 ] || [ $# = 4 ] || { echo "usage: sources.sh RECORD FIELDS SUITE [SOURCES]" >&2; exit 2; }
record=$(basename "$1") fields=$2 suite=$3 sources=${4:-}
here=$(dirname "$0")
. "$here/report.sh"
. "$here/forms.sh"

# plain FILE WHAT OUT [COMMENTS]: FILE's lines, each "deb URI SUITE
# main" without an option, each suite of Debian's release once, into OUT
# as "SUITE URI main"; with COMMENTS, comments and empty
# lines are skipped, else refused, by the first line at fault.
plain() {
	: >"$3"
	fault=$(LC_ALL=C awk -v what="$2" -v out="$3" -v suite="$suite" -v comments="${4:-}" -v address="$address_form" '
	function refuse(why) {
		gsub(/[^ -~]/, "?")
		printf "%s \"%s\" %s\n", what, $0, why
		exit 1
	}
	comments != "" && /^[ \t]*(#|$)/ { next }
	/[^ -~]/ { refuse("holds a byte that is not printable ASCII") }
	/\[|\]/ { refuse("carries an option, which a rebuild never takes") }
	$1 != "deb" || NF < 4 || $2 !~ /^[a-z][a-z0-9+.-]*:[!-~]+$/ {
		refuse("is not \"deb URI SUITE COMPONENT...\"")
	}
	$2 !~ ("^" address "$") {
		refuse("names an address that is not a plain http:// or https:// one, whose host alone apt asks")
	}
	$3 != suite && $3 != suite "-updates" && $3 != suite "-security" {
		refuse("names a suite that is not of Debian " suite)
	}
	$3 in seen { refuse("names " $3 " again") }
	NF != 4 || $4 != "main" { refuse("names a component but main, which alone the release is built from") }
	{
		seen[$3]
		print $3 " " $2 " " $4 >>out
	}' "$1") || refuse "$fault"
}
# suites FILE: the first words of FILE's lines, sorted.
suites() { cut -d ' ' -f 1 "$1" | LC_ALL=C sort | paste -s -d ' '; }

plain "$fields/Build-Archive" "$record: its Build-Archive line" "$fields/suites"
cut -d ' ' -f 1 "$fields/suites" | grep -qx "$suite" || refuse "$record: its Build-Archive names no $suite"
for field in Build-Archive-Date Build-Archive-InRelease; do
	[ "$(suites "$fields/suites")" = "$(suites "$fields/$field")" ] ||
		refuse "$record: its $field names other suites than its Build-Archive: $(suites "$fields/$field")"
done
if [ -n "$sources" ]; then
	plain "$sources" "SOLINKS_SOURCES=$sources: its line" "$fields/sources" comments
	[ "$(suites "$fields/suites")" = "$(suites "$fields/sources")" ] ||
		refuse "SOLINKS_SOURCES=$sources names the suites $(suites "$fields/sources")," \
			"where $record has $(suites "$fields/suites")"
	while read -r each uri components; do
		printf 'deb %s %s %s\n' "$uri" "$each" "$components"
	done <"$fields/sources"
else
	while read -r each uri components; do
		case $each in
		*-security) uri=http://security.debian.org/debian-security ;;
		*) uri=http://deb.debian.org/debian ;;
		esac
		printf 'deb %s %s %s\n' "$uri" "$each" "$components"
	done <"$fields/suites"
fi
