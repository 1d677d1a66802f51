# SPDX-License-Identifier: ISC
# shellcheck shell=sh
# What the stages read of release/machines, each read here alone, so that
# the release and its rebuild never read the table two ways; sourced by
# each that reads it:
#   . "$here/table.sh"
#   suite TABLE          the Debian release of the line "debian SUITE"
#   arches TABLE         Debian's names of the programs' machines, the
#                        architectures a root is made for, joined by ","
#   targets TABLE [NAMES]  "NAME TRIPLET ALIGN" for each program (of the
#                        NAMES, separated by spaces, alone, where they are
#                        given), as release/build.sh takes them
suite() { awk '$1 == "debian" { print $2 }' "$1"; }
arches() { awk '$1 == "program" { printf "%s%s", (n++ ? "," : ""), $3 }' "$1"; }
targets() {
	awk -v chosen=" ${2:-} " '$1 == "program" && (chosen == "  " || index(chosen, " " $2 " ")) {
		print $2, $4, $7 }' "$1"
}
