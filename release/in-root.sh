#!/bin/sh
# SPDX-License-Identifier: ISC
# release/build.sh in a throwaway copy of a build root:
#   in-root.sh ROOT SUITE SOURCE TARGETS OUT
# ROOT is a root of Debian's SUITE that release/root.sh made, SOURCE a tar
# of the source under src/, TARGETS the lines build.sh reads; what
# build.sh made in /build goes to OUT.  The root itself is never changed.
set -eu
[ $# = 5 ] || { echo "usage: in-root.sh ROOT SUITE SOURCE TARGETS OUT" >&2; exit 2; }
mmdebstrap --quiet --variant=custom --skip=update,cleanup \
	--setup-hook="tar-in $1 /" \
	--customize-hook="tar-in $3 /" \
	--customize-hook="upload $4 /targets" \
	--customize-hook='chroot "$1" sh -c "sh /src/release/build.sh </targets"' \
	--customize-hook="sync-out /build $5" \
	"$2" /dev/null
