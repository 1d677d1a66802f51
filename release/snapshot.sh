#!/bin/sh
# SPDX-License-Identifier: ISC
# The states of Debian's snapshot archive that hold the archive as a
# release's record saw it:
#   snapshot.sh URL SOURCES STATES KEYRING WORK >sources.list
# SOURCES are the rebuild's sources from the record (release/sources.sh),
# STATES the record's state of each suite, "SUITE DATE [SHA256]": the
# Date: of its InRelease as YYYYMMDDTHHMMSSZ and, where recorded, the
# InRelease's SHA-256.  The snapshot archive at URL keeps each state
# under URL/archive/debian/TIMESTAMP (and archive/debian-security), at the
# time it imported it, some hours after its Date:, and answers any other
# timestamp with a redirect to the last state imported at or before it.
# So for each suite, from the recorded Date: on, an hour at a time, it
# asks which state holds that time, and takes the first whose InRelease,
# verified with KEYRING (Debian's archive keyring), has the recorded
# Date: and, where recorded, SHA-256: that is the recorded state itself,
# not one that only serves the same versions.  A state whose Date: is
# later, or none within 72 hours of the Date: (the archive imports
# every 6 hours), ends in a refusal that names the suite: never in
# another state.  WORK is a folder for the files it fetches.
set -eu
[ $# = 5 ] || { echo "usage: snapshot.sh URL SOURCES STATES KEYRING WORK" >&2; exit 2; }
url=${1%/} sources=$2 states=$3 keyring=$4 work=$5
fail() {
	echo "rebuild: $*" >&2
	exit 1
}
command -v curl >/dev/null || fail "curl is missing, which asks the snapshot archive: apt-get install curl"
case $url in
http://* | https://*) ;;
*) fail "SOLINKS_SNAPSHOT=$url is not an http:// or https:// address" ;;
esac
stamp='[0-9]\{8\}T[0-9]\{6\}Z'
# seconds TIMESTAMP: TIMESTAMP in seconds since the epoch.
seconds() {
	echo "$1" | sed 's/^\(....\)\(..\)\(..\)T\(..\)\(..\)\(..\)Z$/\1-\2-\3 \4:\5:\6 UTC/' | date -u -f - +%s
}
# held ARCHIVE TIMESTAMP: the state of ARCHIVE that holds TIMESTAMP, by
# the archive's redirect; nothing where none does.
held() {
	answer=$(curl -sS --proto =http,https -o /dev/null -w '%{http_code} %{redirect_url}' \
		"$url/archive/$1/$2/") || fail "the snapshot archive at $url does not answer"
	case $answer in
	"200 "*) echo "$2" ;;
	30[1278]" $url/archive/$1/"*) echo "${answer#* "$url/archive/$1/"}" | sed -n "s,^\\($stamp\\)/\$,\\1,p" ;;
	404*) ;;
	*) fail "the snapshot archive at $url answers $1 of $2 with $answer" ;;
	esac
}

while read -r type uri suite components; do
	set -- $(awk -v s="$suite" '$1 == s' "$states")
	date=$2 sha256=${3:-}
	case $suite in
	*-security) archive=debian-security ;;
	*) archive=debian ;;
	esac
	time=$(seconds "$date") until=$(($(seconds "$date") + 72 * 3600)) state="" seen="" found=""
	while [ "$time" -le "$until" ] && [ -z "$found" ]; do
		state=$(held $archive "$(date -u -d "@$time" +%Y%m%dT%H%M%SZ)")
		time=$((time + 3600))
		[ -n "$state" ] && [ "$state" != "$seen" ] || continue
		seen=$state
		release=$work/$archive-$state-$suite
		curl -fsS --proto =http,https -o "$release.InRelease" \
			"$url/archive/$archive/$state/dists/$suite/InRelease" 2>/dev/null || continue
		gpgv --keyring "$keyring" --output "$release" "$release.InRelease" 2>/dev/null ||
			fail "$url/archive/$archive/$state/dists/$suite/InRelease is not signed by $keyring"
		had=$(date -u -d "$(sed -n 's/^Date: //p' "$release")" +%Y%m%dT%H%M%SZ) ||
			fail "$url/archive/$archive/$state/dists/$suite/InRelease has no Date:"
		if [ "$had" = "$date" ] &&
			{ [ -z "$sha256" ] || [ "$(sha256sum <"$release.InRelease" | cut -d ' ' -f 1)" = "$sha256" ]; }; then
			found=$state
		elif [ "$(seconds "$had")" -gt "$(seconds "$date")" ]; then
			fail "the snapshot archive has no state of $suite of $date${sha256:+ (InRelease $sha256)}:" \
				"its state $state has one of $had"
		fi
	done
	[ -n "$found" ] || fail "the snapshot archive has no state of $suite of $date${sha256:+ (InRelease $sha256)}" \
		"within 72 hours after it${seen:+: the last it has is $seen}"
	echo "deb $url/archive/$archive/$found $suite $components"
done <"$sources"
