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
#   sign.sh attest FINGERPRINT FOLDER
# signs FOLDER/SHA256SUMS as a rebuilder does, in files named after the
# key: SHA256SUMS.FINGERPRINT.asc, and its public part FINGERPRINT.pgp,
# verified by gpgv.  A line that says why not begins with SOLINKS_REPORT
# ("programs" where unset).
set -eu
fail() {
	echo "${SOLINKS_REPORT:-programs}: $*" >&2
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

# signature FINGERPRINT FOLDER FILE KEY SIGNATURE: FOLDER/FILE signed
# into FOLDER/SIGNATURE, verified with the key's public part FOLDER/KEY.
signature() {
	gpg --local-user "$1" --armor --detach-sign --output "$2/$5" "$2/$3" 2>"$2/said" &&
		gpgv --keyring "$2/$4" "$2/$5" "$2/$3" 2>>"$2/said" ||
		{ cat "$2/said" >&2; rm -f "$2/said"; fail "$3 could not be signed with $1"; }
	rm "$2/said"
}

sign() { # sign FINGERPRINT FOLDER FILE...
	fingerprint=$1 folder=$2
	shift 2
	gpg --export --export-options export-minimal "$fingerprint" \
		>"$folder/solinks-signing-key.pgp"
	for file; do
		signature "$fingerprint" "$folder" "$file" solinks-signing-key.pgp "$file.asc"
	done
}

attest() { # attest FINGERPRINT FOLDER
	gpg --export --export-options export-minimal "$1" >"$2/$1.pgp"
	signature "$1" "$2" SHA256SUMS "$1.pgp" "SHA256SUMS.$1.asc"
}

case ${1:-} in
check) check "$2" "$3" ;;
sign) shift && sign "$@" ;;
attest) attest "$2" "$3" ;;
*) fail "usage: sign.sh check KEY WORK | sign FINGERPRINT FOLDER FILE... | attest FINGERPRINT FOLDER" ;;
esac
