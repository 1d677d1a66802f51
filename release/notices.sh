#!/bin/sh
# SPDX-License-Identifier: ISC
# The licence notices that go with the release's programs:
#   notices.sh NAME LICENSE PARTS COPYRIGHTS >NOTICES
# solinks' own licence (LICENSE); which packages each program has linked
# into it, with their versions (PARTS: lines "TARGET linked PACKAGE
# VERSION"); then each of those packages' copyright file word for word, as
# the build root has it (COPYRIGHTS/PACKAGE), once for the packages whose
# files are the same.
set -eu
name=$1 license=$2 parts=$3 copyrights=$4
rule=$(printf '%72s' '' | tr ' ' =)

cat <<EOF
$name: the licences of what its programs carry

Each program of $name ($name-MACHINE) is solinks, under the
licence below, linked statically with these packages of Debian, under
the licences that follow it:

EOF
awk '$2 == "linked" {
	if (!($1 in line)) order[++n] = $1
	line[$1] = line[$1] (line[$1] == "" ? "" : ", ") $3 " " $4
} END { for (i = 1; i <= n; i++) printf "  %-8s %s\n", order[i], line[order[i]] }' "$parts"
printf '\n%s\nsolinks\n\n' "$rule"
cat "$license"

for file in "$copyrights"/*; do
	echo "$(sha256sum <"$file" | cut -d ' ' -f 1) ${file##*/}"
done | LC_ALL=C sort -k 2 | awk '
	!($1 in packages) { order[++n] = $1 }
	{ packages[$1] = packages[$1] (packages[$1] == "" ? "" : " ") $2 }
	END { for (i = 1; i <= n; i++) print packages[order[i]] }' |
	while read -r first others; do
		printf '\n%s\n%s: /usr/share/doc/%s/copyright\n\n' "$rule" \
			"$(echo "$first $others" | sed 's/ *$//; s/ /, /g')" "$first"
		cat "$copyrights/$first"
	done
