#!/bin/sh
# SPDX-License-Identifier: ISC
# The boots of the release's programs, run in a copy of the build root
# (release/in-root.sh) beside their proofs, as release/programs.sh lays
# them out in GUESTS, the folder of this script's folder (/guests):
#   boots.sh
# makes the ext4 image GUESTS/untyped.img (release/guest.sh --image),
# then boots a guest for each line of GUESTS/boots, the arguments of
# release/boot.sh after GUESTS, as many at once as there are cores.  A
# boot that fails says so in its file of GUESTS/booted, which
# programs.sh reads: one does not stop the others.
set -eu
[ $# = 0 ] || { echo "usage: boots.sh" >&2; exit 2; }
guests=$(cd "$(dirname "$0")/.." && pwd)
sh "$guests/release/guest.sh" --image "$guests/untyped.img" >/dev/null
xargs -P "$(nproc)" -L 1 sh "$guests/release/boot.sh" "$guests" <"$guests/boots" || true
