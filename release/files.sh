#!/bin/sh
# SPDX-License-Identifier: ISC
# The files of a release, as the release makes them and its rebuild
# (release/rebuild.sh) makes them again, from the same lines:
#   files.sh names MACHINES NAME
# prints, in the C locale's order, the name of each file of the release
# NAME (solinks-VERSION): the tarball, a program for each program line
# of the table MACHINES, the manual page, the notices, the record and
# the bill of materials.
#   files.sh made OUT LICENSE FOLDER NAME
# puts into FOLDER those that a build made (release/build.sh, whose
# /build is OUT): each program of the targets it built, the manual page
# of the first, and the notices of what they carry (release/notices.sh,
# with solinks' own LICENSE).
#   files.sh sealed VERSION SOURCE TARBALL OUT FOLDER NAME
# then, once FOLDER holds those and the record, the bill of materials of
# them (release/sbom.sh, of the tarball SOURCE and what OUT says the
# programs carry), the tarball where TARBALL is "with" (SOURCE, the
# same bytes as the release's), and SHA256SUMS over them all
# (release/sums.sh).
set -eu
names() { # names MACHINES NAME
	{
		echo "$2.tar.gz"
		awk -v name="$2" '$1 == "program" { print name "-" $2 }' "$1"
		echo "$2-manual.1.gz"
		echo "$2-notices.txt"
		echo "$2.buildinfo"
		echo "$2.spdx.json"
	} | LC_ALL=C sort
}
made() { # made OUT LICENSE FOLDER NAME
	out=$1 folder=$3 name=$4
	while read -r target rest; do
		install -m 0755 "$out/$target/stage/usr/bin/solinks" "$folder/$name-$target"
	done <"$out/targets"
	install -m 0644 "$out/$(head -n 1 "$out/targets" | cut -d ' ' -f 1)/stage/usr/share/man/man1/solinks.1.gz" \
		"$folder/$name-manual.1.gz"
	sh "$(dirname "$0")/notices.sh" "$name" "$2" "$out/parts" "$out/copyright" >"$folder/$name-notices.txt"
	chmod 0644 "$folder/$name-notices.txt"
}
sealed() { # sealed VERSION SOURCE TARBALL OUT FOLDER NAME
	folder=$5 name=$6
	sbom=$(mktemp)
	sh "$(dirname "$0")/sbom.sh" "$1" "$2" "$4/parts" "$(cat "$4/distro")" "$folder" >"$sbom" ||
		{ rm -f "$sbom"; exit 1; }
	install -m 0644 "$sbom" "$folder/$name.spdx.json"
	rm -f "$sbom"
	[ "$3" != with ] || cp "$2" "$folder/$name.tar.gz"
	sh "$(dirname "$0")/sums.sh" "$folder" "$name" >"$folder/.SHA256SUMS"
	mv "$folder/.SHA256SUMS" "$folder/SHA256SUMS"
}
case ${1:-}:$# in
names:3) names "$2" "$3" ;;
made:5) made "$2" "$3" "$4" "$5" ;;
sealed:7) sealed "$2" "$3" "$4" "$5" "$6" "$7" ;;
*) echo "usage: files.sh names MACHINES NAME | made OUT LICENSE FOLDER NAME |" \
	"sealed VERSION SOURCE TARBALL OUT FOLDER NAME" >&2; exit 2 ;;
esac
