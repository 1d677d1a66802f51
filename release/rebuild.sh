#!/bin/sh
# SPDX-License-Identifier: ISC
# A downloaded release, rebuilt from its own tarball in the root its
# record names, and compared file by file:
#   solinks-VERSION/release/rebuild.sh [FOLDER]
# from the tarball unpacked in FOLDER (the working directory where none is
# named), which holds the release VERSION as downloaded.  A folder made
# by someone who took over the release's machine, and signed with its
# key, is as much its input as an honest one, so nothing in it steers
# what runs or where it writes.  Each file of it is read once, into a
# copy that is checked and then alone used:
# - SHA256SUMS holds, line by line, a SHA-256, two spaces and a plain name,
#   each name once, exactly the files that the tarball's release makes,
#   each a regular file with that sum, and no other file lies beside them
#   but signatures and attestations (release/folder.sh).  Its tarball is
#   the one this rebuild came from.  With SOLINKS_KEYRING=FILE,
#   SHA256SUMS.asc is a good signature of a key of it that is neither
#   revoked nor expired.
# - The record (solinks-VERSION.buildinfo), read into checked values by
#   release/buildinfo.sh, gives the suites of Debian's archive, the state
#   of each (the Date: and SHA-256 of its InRelease) and the packages of
#   the root; its Checksums-Sha256, the sums and sizes of the downloaded
#   files, before the archive is asked.  Its addresses only say where the
#   release was made (perhaps a local mirror) and are never used, nor is
#   an option, which the record may not carry.  The packages come from
#   Debian's archive, at the addresses mmdebstrap takes by default; or
#   from the sources.list that SOLINKS_SOURCES=FILE names (a mirror of
#   it), one plain line "deb URI SUITE COMPONENT..." for each suite of the
#   record; or, with SOLINKS_SNAPSHOT=URL (Debian's is
#   http://snapshot.debian.org), from the states of Debian's snapshot
#   archive at URL that hold each suite as the record saw it, which
#   release/snapshot.sh finds, or refuses naming the suite; every
#   InRelease that apt and mmdebstrap then read must be the one found.  apt and
#   mmdebstrap trust Debian's archive keyring alone
#   (debian-archive-keyring), so a source other than Debian's archive, or
#   one that serves other bytes, fails.
# - The archive serves every package of the record at its version, or
#   nothing is built; where the mirror no longer does, the refusal names
#   the SOLINKS_SNAPSHOT line that rebuilds from the snapshot archive.
# Then the programs, the manual page, the notices and the bill of
# materials are built as the release built them and compared each with
# the downloaded one, and the SHA256SUMS made over them, with the
# downloaded tarball and record, must be the downloaded one byte for byte.
# Where it is, and SOLINKS_SIGNING_KEY names a key of GnuPG's, it signs
# that SHA256SUMS as the rebuilder, with a record of its own of what it
# checked, FINGERPRINT.rebuild (release/sign.sh attest): never through a
# link.  Each line of its report begins with "rebuild: ", that of every
# stage it runs too (release/report.sh); a name or value of the folder,
# or an answer of a server, is printed only with "?" for each byte that
# is not printable.  The root, the build and the release's files are
# made by the stages of the release itself (release/root.sh,
# release/in-root.sh with release/build.sh, release/files.sh).
set -eu
[ $# -le 1 ] || { echo "usage: rebuild.sh [FOLDER]" >&2; exit 2; }
folder=$(cd "${1:-.}" && pwd)
key=${SOLINKS_SIGNING_KEY:-} keyring=${SOLINKS_KEYRING:-} sources=${SOLINKS_SOURCES:-}
snapshot=${SOLINKS_SNAPSHOT:-}
here=$(cd "$(dirname "$0")" && pwd)
export SOLINKS_REPORT=rebuild
. "$here/report.sh"
. "$here/table.sh"
. "$here/forms.sh"
needs "" mmdebstrap:mmdebstrap mmtarfilter:mmdebstrap apt-get:apt gpg:gnupg gpgv:gpgv
archive_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$archive_keyring" ] ||
	refuse "$archive_keyring is missing, which alone the archive is trusted by: apt-get install debian-archive-keyring"
[ -z "$keyring" ] || keyring=$(cd "$(dirname "$keyring")" && pwd)/$(basename "$keyring")
[ -z "$sources" ] || { [ -f "$sources" ] && [ -r "$sources" ]; } ||
	refuse "SOLINKS_SOURCES=$sources is not a file that can be read"
[ -z "$sources" ] || sources=$(cd "$(dirname "$sources")" && pwd)/$(basename "$sources")
[ -z "$sources" ] || [ -z "$snapshot" ] || refuse "SOLINKS_SOURCES and SOLINKS_SNAPSHOT name two archives: name one"
version=$(sh "$here/version.sh" "$here/..")
[ -n "$version" ] || refuse "$0 is not in an unpacked release tarball"
name=solinks-$version tarball=solinks-$version.tar.gz

work=$(mktemp -d "${TMPDIR:-/tmp}/solinks-rebuild.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
cd "$folder"
# The folder, and the tarball unpacked from it.
sh "$here/folder.sh" "$folder" "$name" "$work" || exit 1
machines=$work/src/release/machines
[ -z "$key" ] || {
	fingerprint=$(sh "$work/src/release/sign.sh" check "$key" "$work") || exit 1
	sh "$work/src/release/sign.sh" writable "$folder" "$fingerprint.pgp" "SHA256SUMS.$fingerprint.asc" \
		"$fingerprint.rebuild" "$fingerprint.rebuild.asc" || exit 1
}
# The downloaded files are read from the copies that release/folder.sh
# checked, never again from the folder.
copy=$work/folder
if [ -n "$keyring" ]; then
	[ -f SHA256SUMS.asc ] && [ ! -L SHA256SUMS.asc ] ||
		refuse "$folder/SHA256SUMS.asc is a symbolic link or not a regular file"
	cp SHA256SUMS.asc "$work/SHA256SUMS.asc"
	# gpgv passes a signature of a revoked or expired key: its status
	# must say a good signature, valid, and nothing of a key past its use.
	gpgv --status-fd 3 --keyring "$keyring" "$work/SHA256SUMS.asc" "$copy/SHA256SUMS" \
		>/dev/null 2>&1 3>"$work/verified" ||
		refuse "SHA256SUMS.asc does not verify with $keyring"
	for status in REVKEYSIG:revoked KEYREVOKED:revoked EXPKEYSIG:expired KEYEXPIRED:expired EXPSIG:expired; do
		! grep -q "^\[GNUPG:\] ${status%:*} " "$work/verified" ||
			refuse "SHA256SUMS.asc is signed by a ${status#*:} key of $keyring"
	done
	grep -q '^\[GNUPG:\] GOODSIG ' "$work/verified" && grep -q '^\[GNUPG:\] VALIDSIG ' "$work/verified" ||
		refuse "SHA256SUMS.asc does not verify with $keyring"
	say "SHA256SUMS.asc verifies with $keyring"
fi

# The record, read once: its packages, and the sources of them that its
# suites give.
record=$name.buildinfo fields=$work/fields
sh "$work/src/release/buildinfo.sh" "$copy/$record" "$version" "$machines" "$fields"
recorded=$fields/Installed-Build-Depends.packages
# The record's Checksums-Sha256, before the archive is asked: each line
# the sum that SHA256SUMS has of the downloaded file (which
# release/folder.sh held), and its size; the first line at fault named.
while read -r sum size file; do
	downloaded="$(awk -v file="$file" '$2 == file { print $1 }' "$copy/SHA256SUMS") $(wc -c <"$copy/$file")"
	[ "$downloaded" = "$sum $size" ] ||
		refuse "$record: its Checksums-Sha256 line of $file is not the downloaded file's: sha256 ${downloaded% *}, ${downloaded#* } bytes"
done <"$fields/Checksums-Sha256"
suite=$(suite "$machines")
sh "$work/src/release/sources.sh" "$record" "$fields" "$suite" ${sources:+"$sources"} >"$work/sources.list"
if [ -n "$snapshot" ]; then
	LC_ALL=C sort "$fields/Build-Archive-InRelease" >"$work/inreleases.sorted"
	LC_ALL=C sort "$fields/Build-Archive-Date" | LC_ALL=C join - "$work/inreleases.sorted" >"$work/recorded-states"
	mkdir "$work/snapshot"
	sh "$work/src/release/snapshot.sh" "$snapshot" "$work/sources.list" "$work/recorded-states" \
		"$archive_keyring" "$work/snapshot" >"$work/sources.snapshot"
	mv "$work/sources.snapshot" "$work/sources.list"
fi

# The archive, by its package lists alone, trusted by Debian's keyring
# alone: every package of the record at its version, before anything is
# built.  apt's configuration is the rebuild's own, for this apt and the
# apt-config that mmdebstrap asks: nothing of this machine's /etc/apt
# (apt.conf, apt.conf.d and its hooks, preferences, auth.conf) is read,
# and no redirect is followed, so that apt asks the hosts of the
# sources.list alone.  apt-get update is bounded as a whole, in time
# ($update_time s) and in bytes: an InRelease by MaxReleaseFileSize (10
# MiB), every list by its size in the signed InRelease.
apt=$work/apt update_time=600
mkdir -p "$apt/etc" "$apt/lists/partial" "$apt/cache/archives/partial" "$work/trusted.d"
export APT_CONFIG="$apt/apt.conf"
printf '%s "%s";\n' Dir::Etc "$apt/etc/" Dir::Etc::Main /dev/null Dir::Etc::Parts /dev/null \
	Acquire::http::AllowRedirect false Acquire::https::AllowRedirect false \
	Acquire::MaxReleaseFileSize 10485760 >"$APT_CONFIG"
arches=$(arches "$machines")
status=0
timeout -k 10 $update_time apt-get -q -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=- \
	-o Dir::Etc::Trusted="$archive_keyring" -o Dir::Etc::TrustedParts="$work/trusted.d" \
	-o Acquire::AllowInsecureRepositories=false -o Acquire::AllowDowngradeToInsecureRepositories=false \
	-o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Dir::State::status=/dev/null \
	-o APT::Architectures="$arches" -o Acquire::Languages=none \
	-o Acquire::Check-Valid-Until=false -o Debug::NoLocking=1 update >"$work/log" 2>&1 || status=$?
# inrelease URI SUITE: apt's list of the InRelease of SUITE at URI.
inrelease() { sh "$work/src/release/inrelease.sh" "$apt/lists" "$1" "$2"; }
if [ $status = 124 ] || [ $status = 137 ]; then
	unread=$(while read -r _ uri each _; do
		[ -f "$(inrelease "$uri" "$each")" ] || echo "$each"
	done <"$work/sources.list" | paste -s -d ' ')
	[ -z "$unread" ] || refuse "apt-get update is past its bound of $update_time s: no InRelease of $unread read"
	refuse "apt-get update is past its bound of $update_time s: the lists of $(cut -d ' ' -f 3 "$work/sources.list" |
		paste -s -d ' ') not all read"
fi
[ $status = 0 ] || unread=yes
# From the snapshot archive, each InRelease that apt read must be the one
# that release/snapshot.sh verified, the record's: the server answers
# apt as it answered the check, or nothing is built.
[ -z "$snapshot" ] || while read -r _ uri each _; do
	list=$(inrelease "$uri" "$each")
	if [ ! -f "$list" ]; then
		[ -n "${unread:-}" ] || refuse "apt read no InRelease of $each at $uri"
		continue
	fi
	read=$(sha256sum <"$list" | cut -d ' ' -f 1)
	grep -qx "$each $read" "$fields/Build-Archive-InRelease" ||
		refuse "apt read an InRelease of $each at $uri other than the one checked, the record's: sha256 $read"
done <"$work/sources.list"
[ -z "${unread:-}" ] ||
	{ printable <"$work/log" >&2; refuse "the archive cannot be read, or is not signed by Debian's archive keyring: $(paste -s -d ' ' "$work/sources.list")"; }
# The state of each suite that was read: its address and the Date: of
# its signed InRelease.
while read -r _ uri each _; do
	release=$(inrelease "$uri" "$each")
	date=$(sed -n 's/^Date: //p' "$release" 2>/dev/null) || date=""
	[ -n "$date" ] || refuse "the archive gave no dated InRelease for $each at $uri"
	echo "$each $uri $(stamp "$date")"
	echo "$each $(sha256sum <"$release" | cut -d ' ' -f 1)" >>"$work/inreleases"
done <"$work/sources.list" >"$work/states"
mkdir -m 0700 "$work/gnupg"
trusted=$(GNUPGHOME=$work/gnupg gpg --batch --with-colons --show-keys "$archive_keyring" 2>/dev/null |
	awk -F : '$1 == "pub" { key = 1 } $1 == "fpr" && key { print $10; key = 0 }')
say "the archive: $(awk '{ printf "%s%s of %s at %s", (NR > 1 ? ", " : ""), $1, $3, $2 }' "$work/states");" \
	"trusted by $archive_keyring alone: $(echo $trusted)"
for list in "$apt/lists/"*_Packages*; do
	/usr/lib/apt/apt-helper cat-file "$list"
done | awk '
	/^Package: / { if (p != "") print p ":" a, v; p = $2 }
	/^Architecture: / { a = $2 } /^Version: / { v = $2 }
	END { if (p != "") print p ":" a, v }' | LC_ALL=C sort -u >"$work/served"
missing=$(LC_ALL=C sort -u "$recorded" | LC_ALL=C comm -23 - "$work/served")
if [ -n "$missing" ]; then
	printf '%s\n' "$missing" | while read -r package version; do
		has=$(awk -v p="$package" '$1 == p { print $2 }' "$work/served" | paste -s -d ' ')
		say "the archive does not serve $package $version, but ${has:-none}" | printable >&2
	done
	count=$(printf '%s\n' "$missing" | wc -l)
	[ -n "$snapshot$sources" ] || refuse "$count packages of $record are not in" \
		"the archive, and nothing was built: Debian's snapshot archive keeps them, as the record's" \
		"states: SOLINKS_SNAPSHOT=http://snapshot.debian.org sh $name/release/rebuild.sh"
	refuse "$count packages of $record are not in the archive, and nothing was built"
fi
say "the archive serves the $(wc -l <"$recorded") packages of $record"

# The root, from the record and the InRelease files just read (from the
# snapshot archive, the record's), found by them in the cache, refused
# where it was made from others; the programs, built in it as the
# release built them, from the tarball; every package of the root as
# recorded.
# What making the root says goes to the standard output with the report;
# where it fails, to standard error, each byte that is not printable as
# "?", since it holds what the archive answered.
awk '{ sub(/:all$/, "", $1); print $1 "=" $2 }' "$recorded" >"$work/pinned"
root=$(sh "$work/src/release/root.sh" "$machines" "$work/src/release" \
	"${XDG_CACHE_HOME:-$HOME/.cache}/solinks" "$work/pinned" "$work/sources.list" "$work/inreleases" 2>&1 >"$work/root") ||
	{ printf '%s\n' "$root" | printable >&2; exit 1; }
[ -z "$root" ] || printf '%s\n' "$root"
root=$(cat "$work/root")
targets "$machines" >"$work/targets"
tar -cf "$work/src.tar" -C "$work" src targets
mkdir "$work/out"
sh "$work/src/release/in-root.sh" "$root" "$suite" "$work/src.tar" \
	/src/release/build.sh /build "$work/out" \
	>"$work/log" 2>&1 || { cat "$work/log" >&2; refuse "the programs could not be built"; }
LC_ALL=C sort -u "$recorded" | diff - "$work/out/installed" >&2 ||
	refuse "the root is not the one $record records"
# The states the root was made from, by its own record, checked, for the
# attestation.
sed -n '/^Build-Archive:$/,/^[^ ]/s/^ deb //p' "$work/out/made-from" | while read -r uri each _; do
	date=$(sed -n '/^Build-Archive-Date:$/,/^[^ ]/s/^ //p' "$work/out/made-from" | awk -v s="$each" '$1 == s { print $2 }')
	printf '%s\n' "$each $uri $date" | grep -xE "[a-z-]+ $address_form $stamp_form" ||
		refuse "the root's record of its archive is not \"SUITE URI DATE\" for each suite: $(printable "$each $uri $date")"
done >"$work/made-from"
[ "$(cut -d ' ' -f 1 "$work/made-from" | LC_ALL=C sort)" = "$(cut -d ' ' -f 1 "$work/states" | LC_ALL=C sort)" ] ||
	refuse "the root's record names other suites than the archive's: $(cut -d ' ' -f 1 "$work/made-from" | paste -s -d ' ')"
say "built by $(cat "$work/out/built"), in a root of the $(wc -l <"$work/out/installed") packages recorded"

# The release's files, made again as the release made them
# (release/files.sh), each compared with the downloaded one; the tarball
# and the record are the downloaded ones.
rebuilt=$work/rebuilt
mkdir "$rebuilt"
sh "$work/src/release/files.sh" made "$work/out" "$work/src/LICENSE" "$rebuilt" "$name"
cp "$copy/$record" "$rebuilt/"
sh "$work/src/release/files.sh" sealed "$version" "$copy/$tarball" with "$work/out" "$rebuilt" "$name"
# Each file compared with the downloaded one, every one that differs
# named before the one refusal, each by what can be said of it without
# opening it: its sum and size, both rebuilt and downloaded (and so the
# record's, which the downloaded file's are), and where they part.  A
# downloaded file is never unpacked nor read by another tool.
differ=0
for file in $(grep -vxF -e "$tarball" -e "$record" "$work/made"); do
	if cmp -s "$copy/$file" "$rebuilt/$file"; then
		say "$file: the same bytes, sha256 $(sha256sum <"$copy/$file" | cut -d ' ' -f 1)"
	else
		at=$(LC_ALL=C cmp -- "$copy/$file" "$rebuilt/$file" 2>&1 |
			sed -n 's/.* differ: [a-z]* \([0-9]*\),.*/from byte \1 on/p; s/.*EOF on .* after byte \([0-9]*\).*/after byte \1, where one of them ends/p;
				s/.*EOF on .* which is empty.*/from byte 1 on, where one of them is empty/p')
		tell "$file: differs from the rebuilt one, sha256 $(sha256sum <"$rebuilt/$file" | cut -d ' ' -f 1)," \
			"$(wc -c <"$rebuilt/$file") bytes, where the downloaded one is sha256" \
			"$(sha256sum <"$copy/$file" | cut -d ' ' -f 1), $(wc -c <"$copy/$file") bytes: they differ $at"
		differ=$((differ + 1))
	fi
done
[ $differ = 0 ] || refuse "$differ files of $name differ from what its tarball builds: nothing attested"
cmp -s "$rebuilt/SHA256SUMS" "$copy/SHA256SUMS" ||
	refuse "SHA256SUMS is not the one that the rebuilt files make: $(diff "$rebuilt/SHA256SUMS" "$copy/SHA256SUMS" | grep '^[<>]' | paste -s -d ';')"
say "$name: every file that SHA256SUMS names is what its tarball builds, and SHA256SUMS the one they make"

if [ -z "$key" ]; then
	skip "attested: no key named: SOLINKS_SIGNING_KEY=FINGERPRINT signs SHA256SUMS as this rebuilder"
	exit 0
fi
# What this rebuild checked, for anyone to tell two rebuilds on
# independent archives from two on the same one.
{
	echo "Rebuilt: solinks $version"
	echo "Rebuilt-By: $fingerprint"
	echo "Checksums-Sha256:"
	for file in "$tarball" "$record" SHA256SUMS; do
		echo " $(sha256sum <"$copy/$file" | cut -d ' ' -f 1) $file"
	done
	# What of the record this rebuild held, and against what: a field
	# that is not named here was held to its form alone.
	echo "Record-Checked:"
	echo " Version: the tarball's"
	echo " Binary: its Checksums-Sha256"
	echo " Checksums-Sha256: the downloaded files, and so the rebuilt ones"
	echo " Installed-Build-Depends: the root the files were rebuilt in"
	echo " Build-Architecture: the root's dpkg"
	echo " Build-Archive: its suites, of the tarball's release/machines; its addresses unused"
	if [ -n "$snapshot" ]; then
		echo " Build-Archive-Date: the states of the snapshot archive, below"
		echo " Build-Archive-InRelease: the InRelease of each state, as apt read it"
	fi
	echo " Guest-Kernels: the kernels of the tarball's release/machines, by name; not rebuilt"
	echo " Build-Tool: its form; the rebuild's own is below"
	echo "Archive:"
	sed 's/^/ /' "$work/made-from"
	echo "Archive-Keyring: $archive_keyring"
	echo "$trusted" | sed 's/^/ /'
	echo "Build-Tool: $(mmdebstrap --version)"
	echo "Apt: $(apt-get --version | head -n 1)"
} >"$work/rebuild"
sh "$work/src/release/sign.sh" attest "$fingerprint" "$folder" "$copy/SHA256SUMS" "$work/rebuild"
say "attested: SHA256SUMS.$fingerprint.asc and $fingerprint.rebuild," \
	"by the key $fingerprint, verified by gpgv with $fingerprint.pgp"
