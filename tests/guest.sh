#!/bin/sh
# SPDX-License-Identifier: ISC
# guest.sh CASES PROGRAM TERMINAL: the cases that each program of the
# release runs on a kernel of its own machine (CASES, release/guest.sh),
# run here on this machine's kernel against PROGRAM, in a mount namespace
# of their own: as root where the user is root, else as root of a user
# namespace, where the cases that need more skip and say why.
set -u
skip() {
	echo "guest cases: Skipped"
	echo "$*"
	exit 77
}
[ -z "${SOLINKS_PROGRAM_EMULATOR:-}" ] ||
	skip "under an emulator: each program of the release runs these cases on its own machine's kernel"
if unshare --mount true 2>/dev/null; then
	namespace="unshare --mount --propagation private"
elif unshare --mount --map-root-user true 2>/dev/null; then
	namespace="unshare --mount --map-root-user --propagation private"
else
	skip "no mount namespace: unshare --mount is refused here, also in a user namespace of its own"
fi
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
# Without mkfs.ext4 there is no image, and its cases skip.
sh "$1" --image "$work/untyped.img" >/dev/null 2>&1
$namespace sh "$1" "${SOLINKS_PROGRAM:-$2}" "$3" "$work/untyped.img" "$work/tmp" \
	</dev/null >"$work/out" 2>&1
status=$?
cat "$work/out"
case $status in
0) ;;
77) skip "$(sed -n 's/^guest: skipped: [^:]*: //p' "$work/out" | paste -s -d ';' | sed 's/;/; /g')" ;;
*) exit 1 ;;
esac
