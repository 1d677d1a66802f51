# SPDX-License-Identifier: ISC
# shellcheck shell=sh
# The forms of what the release says of an archive, each written here
# alone, so that what writes one and what checks it never part; sourced by
# each that writes or checks one:
#   . "$here/forms.sh"
#   address_form         an address of an archive: a plain http:// or
#                        https:// one, whose host alone is asked (an
#                        extended regular expression, of no interval, so
#                        that awk takes it too)
#   stamp_form           a time as Debian's snapshot archive names a
#                        state, YYYYMMDDTHHMMSSZ, in UTC (the same)
#   plain_address URL    whether URL is an address_form
#   stamp DATE           DATE (what date -d takes: an InRelease's Date:,
#                        @SECONDS) as a stamp_form
#   seconds STAMP        STAMP in seconds since the epoch; fails where it
#                        is not a stamp_form, or no time that there was
address_form='https?://[A-Za-z0-9.:_/-]+'
stamp_form='[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]T[0-9][0-9][0-9][0-9][0-9][0-9]Z'
plain_address() { printf '%s\n' "$1" | grep -qxE "$address_form"; }
stamp() { date -u -d "$1" +%Y%m%dT%H%M%SZ; }
seconds() {
	printf '%s\n' "$1" | grep -qxE "$stamp_form" || return 1
	set -- "$1" "$(printf '%s\n' "$1" | sed 's/^\(....\)\(..\)\(..\)T\(..\)\(..\)\(..\)Z$/\1-\2-\3 \4:\5:\6 UTC/' |
		date -u -f - +%s 2>/dev/null)"
	[ -n "$2" ] && [ "$(stamp "@$2")" = "$1" ] && echo "$2"
}
