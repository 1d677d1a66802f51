#!/bin/sh
# SPDX-License-Identifier: ISC
# The release's SHA256SUMS, as the release writes it and its rebuild
# writes it again, byte for byte:
#   sums.sh FOLDER NAME >SHA256SUMS
# the SHA-256 of each file of the release NAME (solinks-VERSION) that
# FOLDER holds: the tarball where it is there, then the programs, the
# manual page and the notices in the C locale's order, the record and
# the bill of materials.
set -eu
[ $# = 2 ] || { echo "usage: sums.sh FOLDER NAME" >&2; exit 2; }
cd "$1"
name=$2
tarball=""
[ ! -e "$name.tar.gz" ] || tarball=$name.tar.gz
sha256sum $tarball $(LC_ALL=C ls -d "$name"-*) "$name.buildinfo" "$name.spdx.json"
