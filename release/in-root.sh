#!/bin/sh
# SPDX-License-Identifier: ISC
# A command in a throwaway copy of a build root:
#   in-root.sh ROOT SUITE IN COMMAND MADE OUT
# ROOT is a root of Debian's SUITE that release/root.sh made, IN a tar
# unpacked over it, COMMAND a line that sh runs there (with no single
# quote in it); what it made in the root's folder MADE goes to OUT.  The
# build (release/build.sh) and the boots (release/boot.sh) run so, with
# the root's own compilers and emulators.  The root itself is never
# changed.
set -eu
[ $# = 6 ] || { echo "usage: in-root.sh ROOT SUITE IN COMMAND MADE OUT" >&2; exit 2; }
mmdebstrap --quiet --variant=custom --skip=update,cleanup \
	--setup-hook="tar-in $1 /" \
	--customize-hook="tar-in $3 /" \
	--customize-hook="chroot \"\$1\" sh -c '$4'" \
	--customize-hook="sync-out $5 $6" \
	"$2" /dev/null
