#!/bin/sh
# SPDX-License-Identifier: ISC
# The states of Debian's snapshot archive that hold the archive as a
# release's record saw it:
#   snapshot.sh URL SOURCES STATES KEYRING WORK >sources.list
# SOURCES are the rebuild's sources from the record (release/sources.sh),
# STATES the record's state of each suite, "SUITE DATE SHA256": the
# Date: of its InRelease as YYYYMMDDTHHMMSSZ and the InRelease's SHA-256.  The snapshot archive at URL keeps each state
# under URL/archive/debian/TIMESTAMP (and archive/debian-security), at the
# time it imported it, some hours after its Date:, and answers any other
# timestamp with a redirect to the last state imported at or before it.
# So for each suite, from the recorded Date: on, an hour at a time, it
# asks which state holds that time, and takes the first whose InRelease,
# verified with KEYRING (Debian's archive keyring), has the recorded
# Date: and SHA-256: that is the recorded state itself,
# not one that only serves the same versions.  A state whose Date: is
# later, or none within 72 hours of the Date: (the archive imports
# every 6 hours), ends in a refusal that names the suite: never in
# another state.  Every answer is bounded, in time (60 s) and size
# (10 MiB), and so is the search of a suite as a whole: 600 s and 32 MiB
# of answers, past which it is refused, the suite named; a redirect to
# any address but another state of the same archive at URL is refused,
# and so is a state that is no time, or later than the time asked (the
# archive names the state imported at or before it), and a state found
# that is earlier than its own InRelease's Date:; nothing the server says
# is printed but with "?" for each byte that is not printable.  WORK is
# a folder for the files it fetches.
set -euf
[ $# = 5 ] || { echo "usage: snapshot.sh URL SOURCES STATES KEYRING WORK" >&2; exit 2; }
url=${1%/} sources=$2 states=$3 keyring=$4 work=$5
here=$(dirname "$0")
. "$here/report.sh"
. "$here/forms.sh"
needs "which asks the snapshot archive" curl:curl
plain_address "$url" ||
	refuse "SOLINKS_SNAPSHOT=$(printable "$url") is not a plain http:// or https:// address"
limit=10485760
# The search of a suite as a whole: its time in seconds, and its
# answers' bytes, which WORK/spent counts.
search_time=600 search_bytes=33554432
# get URL FILE: URL's answer into FILE, a file of WORK (the bound of a
# file's size holds no /dev/null), within 60 s and $limit bytes, and within what is left of the search's
# time (until $deadline) and bytes, never following a redirect; prints
# "CODE LOCATION".
get() {
	status=0 now=$(date +%s) spent=$(cat "$work/spent")
	[ "$now" -lt "$deadline" ] || refuse "the snapshot search of $suite is past its bound of $search_time s, at $1"
	[ "$spent" -lt $search_bytes ] || refuse "the snapshot search of $suite is past its bound of $search_bytes bytes, at $1"
	within=$((deadline - now)) size=$((search_bytes - spent))
	[ "$within" -le 60 ] || within=60
	[ "$size" -le $limit ] || size=$limit
	answer=$( { (ulimit -f $(((size + 511) / 512)) && exec curl -q -sS --proto =http,https --max-time "$within" \
		--max-filesize "$size" -o "$2" -w '%{http_code} %{size_download} %{redirect_url}' "$1"); } 2>/dev/null) ||
		status=$?
	got=$(echo "$answer" | cut -d ' ' -s -f 2)
	[ ! -f "$2" ] || got=$(wc -c <"$2")
	echo $((spent + ${got:-0})) >"$work/spent"
	[ "${got:-0}" -lt "$size" ] || status=63
	case $status in
	0) ;;
	28) [ "$within" = 60 ] || refuse "the snapshot search of $suite is past its bound of $search_time s, at $1"
		refuse "$1 does not answer within 60 s" ;;
	63) [ "$size" = $limit ] || refuse "the snapshot search of $suite is past its bound of $search_bytes bytes, at $1"
		refuse "$1 answers with more than $limit bytes" ;;
	*) refuse "$1 cannot be asked (curl's exit status $status)" ;;
	esac
	printf '%s\n' "$answer" | cut -d ' ' -f 1,3-
}
# held ARCHIVE TIMESTAMP: the state of ARCHIVE that holds TIMESTAMP, by
# the archive's redirect; nothing where none does.
held() {
	answer=$(get "$url/archive/$1/$2/" "$work/state") || exit 1
	rm -f "$work/state"
	case $answer in
	"200 ") printf '%s\n' "$2" ;;
	30[1278]" $url/archive/$1/"*)
		held=${answer#* "$url/archive/$1/"}
		[ ${#held} = 17 ] && printf '%s\n' "$held" | grep -qxE "$stamp_form/" ||
			refuse "the snapshot archive at $url redirects $1 of $2 to another address than a state of its own:" \
				"$(printable "${answer#* }")"
		held=${held%/}
		at=$(seconds "$held") ||
			refuse "the snapshot archive at $url names $held as the state of $1 that holds $2: it is no time"
		[ "$at" -le "$(seconds "$2")" ] ||
			refuse "the snapshot archive at $url names $held as the state of $1 that holds $2: it is later"
		printf '%s\n' "$held"
		;;
	30[1278]" "*)
		refuse "the snapshot archive at $url redirects $1 of $2 to another address than a state of its own:" \
			"$(printable "${answer#* }")"
		;;
	"404 ") ;;
	*) refuse "the snapshot archive at $url answers $1 of $2 with $(printable "$answer")" ;;
	esac
}

while read -r _ uri suite components; do
	set -- $(awk -v s="$suite" '$1 == s' "$states")
	date=$2 sha256=$3
	# The snapshot archive keeps a suite under the archive that its
	# address at Debian's names (release/sources.sh): debian, or
	# debian-security.
	archive=${uri%/} archive=${archive##*/}
	time=$(seconds "$date") until=$(($(seconds "$date") + 72 * 3600)) state="" seen="" found=""
	deadline=$(($(date +%s) + search_time))
	echo 0 >"$work/spent"
	while [ "$time" -le "$until" ] && [ -z "$found" ]; do
		state=$(held $archive "$(stamp "@$time")")
		time=$((time + 3600))
		[ -n "$state" ] && [ "$state" != "$seen" ] || continue
		seen=$state
		release=$work/$archive-$state-$suite
		answer=$(get "$url/archive/$archive/$state/dists/$suite/InRelease" "$release.InRelease") || exit 1
		case $answer in
		"200 ") ;;
		"404 ") continue ;;
		*) refuse "the snapshot archive at $url answers $suite of $state with $(printable "$answer")" ;;
		esac
		gpgv --keyring "$keyring" --output "$release" "$release.InRelease" 2>/dev/null ||
			refuse "$url/archive/$archive/$state/dists/$suite/InRelease is not signed by $keyring"
		had=$(stamp "$(sed -n 's/^Date: //p' "$release")") ||
			refuse "$url/archive/$archive/$state/dists/$suite/InRelease has no Date:"
		if [ "$had" = "$date" ] && [ "$(sha256sum <"$release.InRelease" | cut -d ' ' -f 1)" = "$sha256" ]; then
			[ "$(seconds "$state")" -ge "$(seconds "$date")" ] ||
				refuse "the snapshot archive names $state as the state of $suite of $date, which is earlier"
			found=$state
		elif [ "$(seconds "$had")" -gt "$(seconds "$date")" ]; then
			refuse "the snapshot archive has no state of $suite of $date (InRelease $sha256):" \
				"its state $state has one of $had"
		fi
	done
	[ -n "$found" ] || refuse "the snapshot archive has no state of $suite of $date (InRelease $sha256)" \
		"within 72 hours after it${seen:+: the last it has is $seen}"
	printf 'deb %s %s %s\n' "$url/archive/$archive/$found" "$suite" "$components"
done <"$sources"
