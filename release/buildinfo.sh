#!/bin/sh
# SPDX-License-Identifier: ISC
# A downloaded release's record, read once into checked values:
#   buildinfo.sh RECORD VERSION MACHINES FIELDS
# refuses, in one line that names the field and the line, a record
# (solinks-VERSION.buildinfo, in the rebuild's own copy) with a byte that
# is not printable ASCII or is a backslash (before any other check), a
# line that is neither "Field: value" nor a line " value" of a field of
# lines, a field that is not a record's, one given twice or missing, or a
# value out of its field's form; a Version other than VERSION, or guests'
# kernels other than MACHINES' (the tarball's release/machines).  Each
# field's values go into FIELDS/FIELD, a value a line, without the
# leading space: later steps read those, never the record.
set -eu
[ $# = 4 ] || { echo "usage: buildinfo.sh RECORD VERSION MACHINES FIELDS" >&2; exit 2; }
record=$1 version=$2 machines=$3 fields=$4 name=$(basename "$1")
here=$(dirname "$0")
. "$here/report.sh"
. "$here/forms.sh"

line=$(LC_ALL=C grep -naE '[^ -~]|\\' "$record" | head -n 1 | cut -d : -f 1)
if [ -n "$line" ]; then
	field=$(head -n "$line" "$record" | LC_ALL=C grep -a '^[A-Za-z]' | tail -n 1 | cut -d : -f 1 |
		printable)
	refuse "$name: line $line${field:+ of its $field} holds a byte that is not printable ASCII, or a backslash"
fi

# Each field of the record, and whether it has one line or lines below it;
# the first fault, the refusal's text.
mkdir "$fields"
fault=$(LC_ALL=C awk -v name="$name" -v fields="$fields" '
	BEGIN {
		split("Format Source Version Binary Build-Origin Build-Architecture Build-Path Build-Tool", one)
		split("Build-Archive Build-Archive-Date Build-Archive-InRelease Checksums-Sha256" \
			" Installed-Build-Depends Guest-Kernels", lines)
		for (i in one) kind[one[i]] = "one"
		for (i in lines) kind[lines[i]] = "lines"
	}
	function refuse(why) {
		printf "%s: line %d%s %s\n", name, NR, (field != "" ? " of its " field : ""), why
		failed = 1
		exit 1
	}
	/^[A-Za-z][A-Za-z0-9-]*:/ {
		field = ""
		here = substr($0, 1, index($0, ":") - 1)
		value = substr($0, index($0, ":") + 1)
		if (!(here in kind)) refuse("is a field " here ", which a record has not")
		field = here
		if (field in seen) refuse("gives the field again")
		seen[field]
		if (kind[field] == "lines" && value != "") refuse("has a value on the line of the field")
		if (kind[field] == "one") {
			if (value !~ /^ [^ ]/) refuse("has no value after \": \"")
			print substr(value, 2) >(fields "/" field)
		}
		next
	}
	/^ [^ ]/ && field != "" && kind[field] == "lines" { print substr($0, 2) >(fields "/" field); next }
	/^ / && field != "" && kind[field] == "one" { refuse("continues a field of one line") }
	{ field = ""; refuse("is not \"Field: value\" nor \" value\" of a field of lines") }
	END {
		if (failed) exit 1
		for (field in kind)
			if (!(field in seen)) {
				printf "%s has no field %s\n", name, field
				exit 1
			}
	}' "$record") || refuse "$fault"

for field in Build-Archive Build-Archive-Date Build-Archive-InRelease Checksums-Sha256 \
	Installed-Build-Depends Guest-Kernels; do
	[ -s "$fields/$field" ] || refuse "$name: its $field is empty"
done
# held FIELD ERE FORM: each value of FIELD matches ERE, or the first that
# does not is refused by its line of the record.
held() {
	bad=$(LC_ALL=C grep -nvxE "$2" "$fields/$1" | head -n 1 | cut -d : -f 1)
	[ -z "$bad" ] || refuse "$name: line $(LC_ALL=C awk -v f="$1:" -v n="$bad" '
		/^[^ ]/ { here = $1 == f; if (here && $2 != "") k++ } here && /^ / { k++ } k == n { print NR; exit }' \
		"$record") of its $1 is not \"$3\""
}
package='[a-z0-9][a-z0-9+.-]*:[a-z0-9-]+ \(= [0-9][A-Za-z0-9.+~:-]*\),?'
held Format '1\.0' '1.0'
held Source 'solinks' 'solinks'
held Version '[0-9][0-9.]*' 'VERSION'
held Binary "solinks-[0-9.]+-[a-z0-9_.-]+( solinks-[0-9.]+-[a-z0-9_.-]+)*" 'FILE...'
held Build-Origin 'Debian' 'Debian'
held Build-Architecture '[a-z0-9]+' 'ARCH'
held Build-Path '/src' '/src'
held Build-Tool 'mmdebstrap [0-9][A-Za-z0-9.+~-]*' 'mmdebstrap VERSION'
held Build-Archive-Date "[a-z][a-z-]* $stamp_form" 'SUITE YYYYMMDDTHHMMSSZ'
held Build-Archive-InRelease '[a-z][a-z-]* [0-9a-f]{64}' 'SUITE SHA256'
held Checksums-Sha256 '[0-9a-f]{64} [0-9]+ solinks-[0-9.]+-[a-z0-9_.-]+' 'SHA256 SIZE FILE'
held Installed-Build-Depends "$package" 'PACKAGE:ARCH (= VERSION)'
held Guest-Kernels "$package" 'PACKAGE:ARCH (= VERSION)'
# Each date a time that there was.
while read -r suite date; do
	seconds "$date" >/dev/null ||
		refuse "$name: its Build-Archive-Date of $suite, $date, is no time"
done <"$fields/Build-Archive-Date"
# The record's packages as "PACKAGE:ARCH VERSION".
for list in Installed-Build-Depends Guest-Kernels; do
	sed 's/ (= \(.*\)),*$/ \1/' "$fields/$list" >"$fields/$list.packages"
done

# What the tarball says of the record.
[ "$(cat "$fields/Version")" = "$version" ] ||
	refuse "$name: its Version is $(cat "$fields/Version"), where the tarball's is $version"
# The files of the release that the record was made beside: those that
# its build makes (release/files.sh), each once, the tarball, the record
# and the bill of materials of them not among them.
made=$(sh "$here/files.sh" names "$machines" "solinks-$version" |
	grep -vxF -e "solinks-$version.tar.gz" -e "solinks-$version.buildinfo" -e "solinks-$version.spdx.json" |
	paste -s -d ' ')
[ "$(cat "$fields/Binary")" = "$made" ] ||
	refuse "$name: its Binary does not name the release's files, $made"
[ "$(cut -d ' ' -f 3 "$fields/Checksums-Sha256" | paste -s -d ' ')" = "$made" ] ||
	refuse "$name: its Checksums-Sha256 does not name the release's files, $made"
arch=$(cat "$fields/Build-Architecture")
grep -qx "dpkg:$arch [^ ]*" "$fields/Installed-Build-Depends.packages" ||
	refuse "$name: its Build-Architecture is $arch, but its root has no dpkg:$arch"
# The guests' kernels: for each kernel line of MACHINES, its machine's
# busybox and linux-image-...-FLAVOUR, and no package of another machine,
# flavour or kind.
awk '$1 == "kernel" { print $5, $4 }' "$machines" | sort -u | while read -r arch flavour; do
	grep -qE "^linux-image-[^ ]*-$flavour:$arch " "$fields/Guest-Kernels.packages" ||
		refuse "$name: its Guest-Kernels has no linux-image-...-$flavour:$arch, which release/machines boots"
	grep -qE "^busybox-static:$arch " "$fields/Guest-Kernels.packages" ||
		refuse "$name: its Guest-Kernels has no busybox-static:$arch, which release/machines boots"
done
pairs=$(awk '$1 == "kernel" { printf "%s%s:%s", (n++ ? "|" : ""), $4, $5 }' "$machines")
arches=$(awk '$1 == "kernel" { print $5 }' "$machines" | sort -u | paste -s -d '|')
odd=$(grep -vE "^(linux-(image|binary|modules)-[0-9][0-9.]*(-[0-9]+|\+deb[0-9]+)-($pairs)|busybox-static:($arches)) " \
	"$fields/Guest-Kernels.packages" | head -n 1 | cut -d ' ' -f 1) || true
[ -z "$odd" ] || refuse "$name: its Guest-Kernels names $odd, which is no kernel of release/machines"
