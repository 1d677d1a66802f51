#!/bin/sh
# SPDX-License-Identifier: ISC
# The release's OpenPGP signatures, made by GnuPG:
#   sign.sh check KEY WORK
# prints the fingerprint of KEY, where it names one secret key of GnuPG's
# keyring that signs a test word (in the folder WORK) now, before anything
# is built; else one line that says why not, and fails.
#   sign.sh sign FINGERPRINT FOLDER FILE...
# signs each FOLDER/FILE (FILE.asc, detached and armored) and puts the
# key's public part beside them (solinks-signing-key.pgp), each signature
# verified by gpgv with it; fails where one is not, leaving the rest to
# the caller to throw away.
set -eu
fail() {
	echo "programs: $*" >&2
	exit 1
}

check() { # check KEY WORK
	for tool in gpg gpg-agent gpgv; do
		command -v $tool >/dev/null ||
			fail "$tool is missing, which signs with $1: apt-get install gnupg"
	done
	keys=$(gpg --batch --with-colons --list-secret-keys -- "$1" 2>/dev/null |
		awk -F : '$1 == "sec" { s = $2 } $1 == "fpr" && s { print s, $10; s = "" }') || true
	case $(echo "$keys" | grep -c .) in
	0) fail "the signing key $1 is not among GnuPG's secret keys" \
		"(gpg --list-secret-keys${GNUPGHOME:+, GNUPGHOME=$GNUPGHOME})" ;;
	1) ;;
	*) fail "the signing key $1 names $(echo "$keys" | grep -c .) keys: name one by its fingerprint" ;;
	esac
	fingerprint=${keys#* }
	case ${keys%% *} in
	e) fail "the signing key $1 has expired: gpg --quick-set-expire $fingerprint 2y" ;;
	r) fail "the signing key $1 is revoked" ;;
	esac
	echo solinks >"$2/word"
	gpg --local-user "$fingerprint" --detach-sign --output - "$2/word" \
		>/dev/null 2>"$2/said" ||
		fail "the signing key $1 cannot sign: $(grep . "$2/said" | tail -n 1)"
	echo "$fingerprint"
}

sign() { # sign FINGERPRINT FOLDER FILE...
	fingerprint=$1 folder=$2
	shift 2
	gpg --export --export-options export-minimal "$fingerprint" \
		>"$folder/solinks-signing-key.pgp"
	for file; do
		gpg --local-user "$fingerprint" --armor --detach-sign \
			--output "$folder/$file.asc" "$folder/$file" 2>"$folder/said" &&
			gpgv --keyring "$folder/solinks-signing-key.pgp" \
				"$folder/$file.asc" "$folder/$file" 2>>"$folder/said" ||
			{ cat "$folder/said" >&2; fail "$file could not be signed with $fingerprint"; }
	done
	rm "$folder/said"
}

case ${1:-} in
check) check "$2" "$3" ;;
sign) shift && sign "$@" ;;
*) fail "usage: sign.sh check KEY WORK | sign FINGERPRINT FOLDER FILE..." ;;
esac
