#!/bin/sh
# SPDX-License-Identifier: ISC
# needed.sh PROGRAM: the shared libraries PROGRAM names, a line each, but
# its own loader (PT_INTERP), which every dynamic program loads anyway and
# which some targets name for the stack guard it holds.
loader=$(readelf -l "$1" | sed -n 's/.*program interpreter: \(.*\)\]$/\1/p')
readelf -d "$1" |
	awk -v loader="[${loader##*/}]" '/NEEDED/ && $NF != loader { print $NF }'
