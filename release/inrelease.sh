#!/bin/sh
# SPDX-License-Identifier: ISC
# Where apt keeps the InRelease of a suite that it read, as
# release/archive.sh finds it in the build root and release/rebuild.sh in
# its own lists:
#   inrelease.sh LISTS URI SUITE
# prints LISTS/NAME_dists_SUITE_InRelease, NAME being URI as apt writes
# it: without its scheme and the slashes at its end, "_" and "~"
# escaped, each "/" then as "_".
set -eu
[ $# = 3 ] || { echo "usage: inrelease.sh LISTS URI SUITE" >&2; exit 2; }
printf '%s/%s_dists_%s_InRelease\n' "$1" \
	"$(printf '%s' "${2#*://}" | sed 's,/*$,,; s,_,%5f,g; s,~,%7e,g; s,/,_,g')" "$3"
