#!/bin/sh
# SPDX-License-Identifier: ISC
# A downloaded release's folder, as release/rebuild.sh takes it: copied
# once, checked, and its tarball unpacked:
#   folder.sh FOLDER NAME WORK
# copies SHA256SUMS and each file it names into WORK/folder, from which
# alone the rest is read, and refuses, in one line that names the cause,
# a SHA256SUMS with a byte that is not printable ASCII, or that is not,
# line by line, a SHA-256, two spaces and a plain name, each name once,
# or whose files are not each a regular file with that sum, or whose
# lines are not in the order release/sums.sh writes them, the tarball
# NAME.tar.gz and the record NAME.buildinfo among them; unpacks the
# tarball into WORK/src, where it is the one this script came from (the
# unpacked tarball whose release/ holds it); and refuses a SHA256SUMS that does not name
# exactly the files that the tarball's release makes (its programs by
# its release/machines, the manual page, the notices, the bill of
# materials, the record and the tarball: WORK/made, by release/files.sh),
# or a folder with
# any other file but the signatures, the tarball's .sha256, the signing
# key, the unpacked tarball and the files of rebuilders' attestations.
# No name of the folder is expanded by a glob, or printed but with "?"
# for each byte that is not printable.
set -euf
[ $# = 3 ] || { echo "usage: folder.sh FOLDER NAME WORK" >&2; exit 2; }
folder=$1 name=$2 work=$3 tarball=$2.tar.gz
here=$(dirname "$0")
. "$here/report.sh"
cd "$folder"
# regular FILE...: fails unless each is a regular file, not a link.
regular() {
	for file; do
		[ -f "$file" ] && [ ! -L "$file" ] ||
			refuse "$folder/$file is a symbolic link or not a regular file"
	done
}
[ -e SHA256SUMS ] || refuse "$folder has no SHA256SUMS"
regular SHA256SUMS
mkdir "$work/folder"
sums=$work/folder/SHA256SUMS
cp SHA256SUMS "$sums"
bad=$(LC_ALL=C grep -nav '^[ -~]*$' "$sums" | head -n 1 | cut -d : -f 1)
[ -z "$bad" ] || refuse "SHA256SUMS: line $bad holds a byte that is not printable ASCII"
[ -z "$(tail -c 1 "$sums")" ] || refuse "SHA256SUMS: its last line has no end"
bad=$(LC_ALL=C grep -nvE '^[0-9a-f]{64}  [A-Za-z0-9][A-Za-z0-9._+-]*$' "$sums" | cut -d : -f 1 | paste -s -d ,)
[ -z "$bad" ] || refuse "SHA256SUMS: line $bad is not a SHA-256, two spaces and a plain name"
cut -c 67- "$sums" >"$work/named"
twice=$(LC_ALL=C sort "$work/named" | uniq -d | paste -s -d ' ')
[ -z "$twice" ] || refuse "SHA256SUMS names $twice more than once"
for file in "$tarball" "$name.buildinfo"; do
	grep -qxF "$file" "$work/named" || refuse "SHA256SUMS names no $file"
done
# copied FILE...: each FILE, a regular file of at most $most bytes,
# copied into WORK/folder, and with its sum.  No file of the release
# comes near the bound, which keeps a crafted one from filling the disk
# and holding the rebuild for the time its copy and sum take: the copy
# itself is bounded, and measured, so that a file that grows as it is
# read is held to it too.
most=16777216
copied() {
	for file; do
		regular "$file"
		head -c $((most + 1)) 2>/dev/null <"$file" >"$work/folder/$file" || refuse "$folder/$file cannot be read"
		[ "$(wc -c <"$work/folder/$file")" -le $most ] ||
			refuse "$folder/$file is over $most bytes, as no file of the release is"
	done
	said=$(cd "$work/folder" && for file; do grep -x "[0-9a-f]*  $file" "$sums"; done |
		sha256sum --strict --quiet -c 2>&1) ||
		refuse "SHA256SUMS does not match the files: $(printf '%s\n' "$said" | grep -v '^sha256sum: ' | paste -s -d ';')"
}

# The tarball, checked first, is what the rest is read from: it must be
# the one that this script came from, whose signature was checked, or
# nothing of it is read; then the files its release makes, and nothing
# else of the release's name in the folder.
copied "$tarball"
own=$(cd "$(dirname "$0")/.." && pwd)
# Unpacked, it is a few hundred KiB in under 200 entries: one whose
# stream is over $unpacked bytes, or whose entries are more than
# $entries or say more than $unpacked bytes (a sparse file, or entries
# that take a block each), is refused before anything of it is written.
unpacked=67108864 entries=4096
[ "$(gzip -dc <"$work/folder/$tarball" 2>/dev/null | head -c $((unpacked + 1)) | wc -c)" -le $unpacked ] &&
	tar --numeric-owner -tvzf "$work/folder/$tarball" 2>/dev/null |
	awk -v most=$unpacked -v entries=$entries '{ n++; size += $3 } END { exit !(n <= entries && size <= most) }' ||
	refuse "$tarball of $folder unpacks to more than $unpacked bytes or $entries entries: nothing of it runs"
mkdir "$work/unpacked"
tar -xzf "$work/folder/$tarball" -C "$work/unpacked" 2>/dev/null &&
	[ "$(ls -A "$work/unpacked")" = "$name" ] && diff -r -q "$own" "$work/unpacked/$name" >/dev/null ||
	refuse "$tarball of $folder is not the tarball that $own came from: nothing of it runs"
mv "$work/unpacked/$name" "$work/src"
sh "$work/src/release/files.sh" names "$work/src/release/machines" "$name" >"$work/made"
LC_ALL=C sort "$work/named" | LC_ALL=C comm -3 - "$work/made" >"$work/odd"
while IFS= read -r line; do
	case $line in
	"	"*) refuse "SHA256SUMS names no ${line#?}, which the release makes" ;;
	*) refuse "SHA256SUMS names $line, which the release does not make" ;;
	esac
done <"$work/odd"
copied $(grep -vxF "$tarball" "$work/named")
# Its lines in the order that release/sums.sh writes them, as the rebuilt
# SHA256SUMS will be: held here, before anything else is read, by
# release/sums.sh itself.
sh "$work/src/release/sums.sh" "$work/folder" "$name" >"$work/ordered"
if ! cmp -s "$work/ordered" "$sums"; then
	at=$(cmp -- "$work/ordered" "$sums" | sed -n 's/.* line \([0-9]*\)$/\1/p')
	refuse "SHA256SUMS: line $at names $(sed -n "${at}s/^[0-9a-f]*  //p" "$sums")," \
		"where release/sums.sh writes $(sed -n "${at}s/^[0-9a-f]*  //p" "$work/ordered")"
fi
# Every name of the folder, a line each, each byte that is not printable
# (a line's end among them) as "?".
find . -mindepth 1 -maxdepth 1 -printf '%P\0' | tr '\n\0' '?\n' | printable >"$work/names"
while IFS= read -r file; do
	case $file in
	SHA256SUMS | SHA256SUMS.asc | solinks-signing-key.pgp | "$tarball.asc" | "$tarball.sha256") continue ;;
	"$name") [ -d "$file" ] && [ ! -L "$file" ] && continue ;;
	esac
	# The attestations of rebuilders, named after their keys.
	printf '%s\n' "$file" | LC_ALL=C grep -qxE \
		'(SHA256SUMS\.)?([0-9A-F]{40}|[0-9A-F]{64})(\.asc|\.pgp|\.rebuild|\.rebuild\.asc)' && continue
	grep -qxF -- "$file" "$work/named" ||
		refuse "$folder holds $file, which SHA256SUMS does not name: nothing is rebuilt"
done <"$work/names"
say "$folder: SHA256SUMS holds for its $(wc -l <"$sums") files, which are the release's"
