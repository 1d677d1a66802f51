#!/bin/sh
# SPDX-License-Identifier: ISC
# The record of how the release's programs were built, in the fields of
# Debian's .buildinfo, from which release/rebuild.sh makes the same root:
#   record.sh VERSION MADE INSTALLED KERNELS FOLDER >solinks-VERSION.buildinfo
# MADE is the root's /made-from (release/archive.sh), INSTALLED every
# package of the root ("PACKAGE:ARCH VERSION"), KERNELS the packages of
# the kernels and busybox the guests booted, FOLDER the files built there.
set -eu
[ $# = 5 ] || { echo "usage: record.sh VERSION MADE INSTALLED KERNELS FOLDER" >&2; exit 2; }
version=$1 made=$2 installed=$3 kernels=$4 folder=$5
# depends LIST: "PACKAGE:ARCH VERSION" lines as a field's lines of
# "PACKAGE:ARCH (= VERSION)", comma-separated.
depends() {
	LC_ALL=C sort -u "$1" | awk '{ printf "%s %s (= %s)", (NR > 1 ? ",\n" : ""), $1, $2 }
		END { print "" }'
}
echo "Format: 1.0"
echo "Source: solinks"
echo "Version: $version"
echo "Binary: $(cd "$folder" && LC_ALL=C ls | paste -s -d ' ')"
echo "Build-Origin: Debian"
echo "Build-Architecture: $(awk '$1 ~ /^dpkg:/ { sub(/.*:/, "", $1); print $1 }' "$installed")"
echo "Build-Path: /src"
cat "$made"
echo "Checksums-Sha256:"
(cd "$folder" && for file in $(LC_ALL=C ls); do
	echo " $(sha256sum <"$file" | cut -d ' ' -f 1) $(wc -c <"$file") $file"
done)
echo "Installed-Build-Depends:"
depends "$installed"
echo "Guest-Kernels:"
depends "$kernels"
