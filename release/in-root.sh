#!/bin/sh
# SPDX-License-Identifier: ISC
# A script in a throwaway copy of a build root:
#   in-root.sh ROOT SUITE IN SCRIPT MADE OUT
# ROOT is a root of Debian's SUITE that release/root.sh made, IN a tar
# unpacked over it, SCRIPT the path of a script that IN put there, which
# sh runs there with no argument, its inputs being files of IN; what it
# made in the root's folder MADE goes to OUT.  The hook that runs it is
# the same text every time: SCRIPT reaches it by the environment, never
# spliced into it.  The build (release/build.sh) and the boots
# (release/boots.sh) and the proofs (release/proofs.sh) run so, with the
# root's own compilers, emulators, readelf and ctest; this machine's
# /dev/fuse, where it has one, is there too, for the suite's FUSE tests.
# The root itself is never changed.
set -eu
[ $# = 6 ] || { echo "usage: in-root.sh ROOT SUITE IN SCRIPT MADE OUT" >&2; exit 2; }
SOLINKS_IN_ROOT=$4 mmdebstrap --quiet --variant=custom --skip=update,cleanup \
	--setup-hook="tar-in $1 /" \
	--customize-hook="tar-in $3 /" \
	--customize-hook='[ ! -c /dev/fuse ] || { touch "$1/dev/fuse" && mount --bind /dev/fuse "$1/dev/fuse"; }' \
	--customize-hook='chroot "$1" sh "$SOLINKS_IN_ROOT"' \
	--customize-hook='[ ! -c /dev/fuse ] || umount "$1/dev/fuse"' \
	--customize-hook="sync-out $5 $6" \
	"$2" /dev/null
