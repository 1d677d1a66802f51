#!/bin/sh
# SPDX-License-Identifier: ISC
# The version of solinks, as CMakeLists.txt gives it, written once:
#   version.sh TOP
# prints VERSION of the line "project(solinks VERSION VERSION ...)" of
# TOP/CMakeLists.txt, or nothing where it has none: each that needs the
# version outside CMake reads it so (CI too, which may read the release).
set -eu
[ $# = 1 ] || { echo "usage: version.sh TOP" >&2; exit 2; }
sed -n 's/^project(solinks VERSION \([0-9][0-9.]*\) .*/\1/p' "$1/CMakeLists.txt"
