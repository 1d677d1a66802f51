#!/bin/sh
# SPDX-License-Identifier: ISC
# The release's OpenPGP signatures, made by GnuPG:
#   sign.sh check KEY WORK
# prints the fingerprint of KEY, where it names one secret key of GnuPG's
# keyring that signs a test word (in the folder WORK) now, before anything
# is built; else one line that says why not, and fails: gpg's own reason
# where gpg fails, that it is not among the secret keys only where gpg
# says so.
#   sign.sh sign FINGERPRINT FOLDER FILE...
# signs each FOLDER/FILE (FILE.asc, detached and armored) and puts the
# key's public part beside them (solinks-signing-key.pgp), each signature
# verified by gpgv with it; fails where one is not, leaving the rest to
# the caller to throw away.
#   sign.sh writable FOLDER NAME...
# fails unless each FOLDER/NAME is free or a regular file, which the two
# below may write.
#   sign.sh attest FINGERPRINT FOLDER SUMS RECORD
# signs SUMS, the rebuild's copy of FOLDER/SHA256SUMS that it checked and
# made again, as a rebuilder does, and the rebuilder's RECORD of what it
# checked, in files of FOLDER named after the key: SHA256SUMS.FINGERPRINT.asc,
# FINGERPRINT.rebuild with FINGERPRINT.rebuild.asc, and the key's public
# part FINGERPRINT.pgp, each verified by gpgv before any is written.
# Each file goes into FOLDER by way of a new file beside it, renamed over
# the name, which must be free or a regular file: a write never follows a
# link that a downloaded folder holds.  A line that says why not is one
# of the report of whoever runs it (release/report.sh).
set -eu
here=$(dirname "$0")
. "$here/report.sh"

check() { # check KEY WORK
	needs "which signs with $1" gpg:gnupg gpg-agent:gnupg gpgv:gnupg
	# gpg fails for a key it has not as for any other fault: its status
	# tells the one (no secret key, 17) from the others, whose reason is
	# its own last line.
	gpg --batch --status-fd 3 --with-colons --list-secret-keys -- "$1" \
		>"$2/listed" 2>"$2/said" 3>"$2/status" ||
		grep -qx '\[GNUPG:\] ERROR keylist.getkey 17' "$2/status" ||
		refuse "gpg cannot list the signing key $1: $(grep . "$2/said" | tail -n 1 | printable)"
	keys=$(awk -F : '$1 == "sec" { s = $2 } $1 == "fpr" && s { print s, $10; s = "" }' "$2/listed")
	case $(echo "$keys" | grep -c .) in
	0) refuse "the signing key $1 is not among GnuPG's secret keys" \
		"(gpg --list-secret-keys${GNUPGHOME:+, GNUPGHOME=$GNUPGHOME})" ;;
	1) ;;
	*) refuse "the signing key $1 names $(echo "$keys" | grep -c .) keys: name one by its fingerprint" ;;
	esac
	fingerprint=${keys#* }
	case ${keys%% *} in
	e) refuse "the signing key $1 has expired: gpg --quick-set-expire $fingerprint 2y" ;;
	r) refuse "the signing key $1 is revoked" ;;
	esac
	echo solinks >"$2/word"
	gpg --local-user "$fingerprint" --detach-sign --output - "$2/word" \
		>/dev/null 2>"$2/said" ||
		refuse "the signing key $1 cannot sign: $(grep . "$2/said" | tail -n 1)"
	echo "$fingerprint"
}

# writable FOLDER NAME...: fails unless each FOLDER/NAME is free or a
# regular file.
writable() {
	folder=$1
	shift
	for name; do
		[ ! -L "$folder/$name" ] && { [ ! -e "$folder/$name" ] || [ -f "$folder/$name" ]; } ||
			refuse "$folder/$name is a symbolic link or not a regular file: nothing is written through it"
	done
}

# put FILE FOLDER NAME: FILE as FOLDER/NAME, readable by all.
put() {
	writable "$2" "$3"
	new=$(mktemp "$2/.$3.XXXXXX")
	{ cat "$1" >"$new" && chmod 0644 "$new" && mv -f -T "$new" "$2/$3"; } ||
		{ rm -f "$new"; refuse "$2/$3 could not be written"; }
}

# signature FINGERPRINT FILE KEY: FILE signed into FILE.asc, verified
# with the key's public part KEY.
signature() {
	gpg --local-user "$1" --armor --detach-sign --output - "$2" >"$2.asc" 2>"$work/said" &&
		gpgv --keyring "$3" "$2.asc" "$2" 2>>"$work/said" ||
		{ cat "$work/said" >&2; refuse "$(basename "$2") could not be signed with $1"; }
}

sign() { # sign FINGERPRINT FOLDER FILE...
	fingerprint=$1 folder=$2
	shift 2
	writable "$folder" solinks-signing-key.pgp
	for file; do writable "$folder" "$file.asc"; done
	gpg --export --export-options export-minimal "$fingerprint" >"$work/key"
	for file; do
		cp "$folder/$file" "$work/$file"
		signature "$fingerprint" "$work/$file" "$work/key"
	done
	put "$work/key" "$folder" solinks-signing-key.pgp
	for file; do
		put "$work/$file.asc" "$folder" "$file.asc"
	done
}

attest() { # attest FINGERPRINT FOLDER SUMS RECORD
	fingerprint=$1 folder=$2
	writable "$folder" "$fingerprint.pgp" "$fingerprint.rebuild" "$fingerprint.rebuild.asc" \
		"SHA256SUMS.$fingerprint.asc"
	cp "$3" "$work/SHA256SUMS"
	cp "$4" "$work/$fingerprint.rebuild"
	gpg --export --export-options export-minimal "$fingerprint" >"$work/key"
	signature "$fingerprint" "$work/SHA256SUMS" "$work/key"
	signature "$fingerprint" "$work/$fingerprint.rebuild" "$work/key"
	put "$work/key" "$folder" "$fingerprint.pgp"
	put "$work/$fingerprint.rebuild" "$folder" "$fingerprint.rebuild"
	put "$work/$fingerprint.rebuild.asc" "$folder" "$fingerprint.rebuild.asc"
	put "$work/SHA256SUMS.asc" "$folder" "SHA256SUMS.$fingerprint.asc"
}

usage() {
	refuse "usage: sign.sh check KEY WORK | writable FOLDER NAME... |" \
		"sign FINGERPRINT FOLDER FILE... | attest FINGERPRINT FOLDER SUMS RECORD"
}
case ${1:-}:$# in
check:3) check "$2" "$3" ;;
writable:[3-9])
	shift
	writable "$@"
	;;
sign:[3-9] | sign:[1-9][0-9] | attest:5)
	work=$(mktemp -d "${TMPDIR:-/tmp}/solinks-sign.XXXXXX")
	trap 'rm -rf "$work"' EXIT
	"$@"
	;;
*) usage ;;
esac
