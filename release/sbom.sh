#!/bin/sh
# SPDX-License-Identifier: ISC
# The bill of materials of the release's programs, an SPDX 2.3 document:
#   sbom.sh VERSION TARBALL PARTS DISTRO FOLDER >solinks-VERSION.spdx.json
# Every file of FOLDER with its checksums; the source package, the tarball
# (its SHA-256, the commit and the time that git archive wrote into it);
# for each program, the packages linked into it and the tools that built
# it (PARTS: lines "TARGET linked|tool PACKAGE:ARCH VERSION"), as Debian's
# package URLs of DISTRO, the build root's release (debian-13).  Its only
# date is the commit's and its namespace follows from the tarball: the
# same bytes from every run.
set -eu
version=$1 tarball=$2 parts=$3 distro=$4 folder=$5
name=solinks-$version
here=$(dirname "$0")
. "$here/report.sh"

# licence PACKAGE: what the copyright file of a package linked into the
# programs says, as an SPDX licence expression.
licence() {
	case $1 in
	musl-dev) echo MIT ;;
	libgcc-*-dev | libgcc-*-dev-*-cross) echo "GPL-3.0-or-later WITH GCC-exception-3.1" ;;
	*) refuse "no licence known for $1, linked into the programs: add it to release/sbom.sh" ;;
	esac
}
# id PACKAGE:ARCH, file_id FILE: their SPDX identifiers, of letters,
# digits, . and - alone.
id() { echo "SPDXRef-Package-deb-$1" | sed 's/+/p/g; s/:/./g'; }
file_id() { echo "SPDXRef-File-$1" | tr _ -; }
sum() { "$1sum" <"$2" | cut -d ' ' -f 1; }

sha256=$(sum sha256 "$tarball")
commit=$(gzip -dc "$tarball" | head -c 1024 | grep -ao 'comment=[0-9a-f]*' | cut -d = -f 2)
[ -n "$commit" ] || refuse "$tarball names no commit: it is not from git archive"
created=$(gzip -dc "$tarball" | tar --utc --full-time -tvf - | head -n 1 |
	awk '{ print $4 "T" $5 "Z" }')
copyright=$(tar -xzOf "$tarball" "$name/LICENSE" | grep -m 1 '^Copyright')

cat <<EOF
{
  "spdxVersion": "SPDX-2.3",
  "dataLicense": "CC0-1.0",
  "SPDXID": "SPDXRef-DOCUMENT",
  "name": "$name",
  "documentNamespace": "https://spdx.org/spdxdocs/$name-$sha256",
  "creationInfo": {
    "created": "$created",
    "creators": ["Tool: solinks-release-$version"]
  },
  "packages": [
    {
      "SPDXID": "SPDXRef-Package-solinks",
      "name": "solinks",
      "versionInfo": "$version",
      "packageFileName": "$name.tar.gz",
      "downloadLocation": "NOASSERTION",
      "filesAnalyzed": false,
      "checksums": [{"algorithm": "SHA256", "checksumValue": "$sha256"}],
      "sourceInfo": "git commit $commit, committed $created",
      "licenseConcluded": "ISC",
      "licenseDeclared": "ISC",
      "copyrightText": "$copyright",
      "primaryPackagePurpose": "SOURCE"
    }
EOF
# Each package once, linked or tool, as Debian's name and version.
awk '{ print $2, $3, $4 }' "$parts" | LC_ALL=C sort -u -k 2,3 |
	while read -r kind package version; do
		declared=NOASSERTION
		[ "$kind" = tool ] || declared=$(licence "${package%:*}")
		purl=$(printf 'pkg:deb/debian/%s@%s?arch=%s&distro=%s' \
			"${package%:*}" "$version" "${package#*:}" "$distro" | sed 's/+/%2B/g')
		cat <<EOF
    ,{
      "SPDXID": "$(id "$package")",
      "name": "${package%:*}",
      "versionInfo": "$version",
      "supplier": "Organization: Debian",
      "downloadLocation": "NOASSERTION",
      "filesAnalyzed": false,
      "licenseConcluded": "$declared",
      "licenseDeclared": "$declared",
      "copyrightText": "NOASSERTION",
      "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER",
        "referenceType": "purl", "referenceLocator": "$purl"}]
    }
EOF
	done
echo '  ],'

# The files, each with what it holds and under which licences.
echo '  "files": ['
separator=" "
for file in $(cd "$folder" && LC_ALL=C ls); do
	target=${file#"$name"-}
	case $file in
	*.1.gz) type=DOCUMENTATION concluded=ISC ;;
	*notices.txt | *.buildinfo) type=TEXT concluded=NOASSERTION ;;
	*)
		[ -n "$(awk -v t="$target" '$1 == t' "$parts")" ] || refuse "$file is not a program"
		type=BINARY
		concluded=$(awk -v t="$target" '$1 == t && $2 == "linked" { sub(/:.*/, "", $3); print $3 }' \
			"$parts" | while read -r package; do printf ' AND %s' "$(licence "$package")"; done)
		concluded="ISC$concluded"
		;;
	esac
	cat <<EOF
   $separator{
      "SPDXID": "$(file_id "$file")",
      "fileName": "./$file",
      "fileTypes": ["$type"],
      "checksums": [{"algorithm": "SHA1", "checksumValue": "$(sum sha1 "$folder/$file")"},
        {"algorithm": "SHA256", "checksumValue": "$(sum sha256 "$folder/$file")"}],
      "licenseConcluded": "$concluded",
      "copyrightText": "NOASSERTION"
    }
EOF
	separator=,
done
echo '  ],'

# What describes what: the document its files; each program and the
# manual page come from the source; each program links its packages,
# which its tools built.
echo '  "relationships": ['
relation() {
	printf '    %s{"spdxElementId": "%s", "relationshipType": "%s", "relatedSpdxElement": "%s"}\n' \
		"$separator" "$1" "$2" "$3"
	separator=,
}
separator=" "
relation SPDXRef-DOCUMENT DESCRIBES SPDXRef-Package-solinks
for file in $(cd "$folder" && LC_ALL=C ls); do
	relation SPDXRef-DOCUMENT DESCRIBES "$(file_id "$file")"
	case $file in *notices.txt | *.buildinfo) continue ;; esac
	relation "$(file_id "$file")" GENERATED_FROM SPDXRef-Package-solinks
	while read -r target kind package version; do
		[ "$target" = "${file#"$name"-}" ] || continue
		case $kind in
		linked) relation "$(file_id "$file")" STATIC_LINK "$(id "$package")" ;;
		tool) relation "$(id "$package")" BUILD_TOOL_OF "$(file_id "$file")" ;;
		esac
	done <"$parts"
done
echo '  ]'
echo '}'
