#!/bin/sh
# SPDX-License-Identifier: ISC
# The build root of the release's programs, made once by mmdebstrap and
# kept, since it pins the compilers:
#   root.sh MACHINES RELEASE CACHE
# prints the path of the root for the table MACHINES, made from the
# scripts of RELEASE (release/ of the source) where CACHE lacks it.  It is
# Debian's release that the table names, with the cross compiler and musl
# of each machine, CMake, make, xz-utils (for the kernels' modules), and
# the kernels its guests boot (release/kernels.sh); its name says what it
# was made from, so that a root of another suite, table or script is never
# taken for it.  Left out is what no build runs: link-time optimization,
# the sanitizers' libraries, the static C++ library, device files (which a
# user other than root could not make again from the tarball), and the
# packages' documentation but their copyright files, from which the
# programs' notices are taken.
set -eu
[ $# = 3 ] || { echo "usage: root.sh MACHINES RELEASE CACHE" >&2; exit 2; }
machines=$1 release=$2 cache=$3
fail() {
	echo "programs: $*" >&2
	exit 1
}

suite=$(awk '$1 == "debian" { print $2 }' "$machines")
kernels=$(awk '$1 == "debian" { print $3 }' "$machines")
arches=$(awk '$1 == "program" { printf "%s%s", (n++ ? "," : ""), $3 }' "$machines")
packages=$(awk '$1 == "program" {
	printf "musl-dev:%s,%s,", $3, $4 == "-" ? "g++" : "g++-" $4 }' "$machines")cmake,make,xz-utils
wanted=$(awk '$1 == "kernel" { print $4, $3 }' "$machines" | sort -u)
[ -n "$suite" ] && [ -n "$kernels" ] || fail "$machines has no line: debian SUITE KERNELS"
digest=$( (echo "$suite $kernels $arches $packages"; echo "$wanted"
	cat "$release/root.sh" "$release/kernels.sh") | sha256sum | cut -c 1-16)
root=$cache/programs-$suite-$digest.tar
if [ -s "$root" ]; then
	echo "$root"
	exit 0
fi

echo "programs: making the root, once: Debian $suite with $(echo "$packages" | sed 's/,/, /g')," \
	"and the kernels of $(echo "$wanted" | tr ' ' : | paste -s -d ' ')" >&2
for old in "$cache"/programs-*.tar; do
	[ ! -e "$old" ] || echo "programs: $old, made from something else, stays: remove it to free its space" >&2
done
mkdir -p "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/solinks-root.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
echo "$wanted" >"$work/kernels.wanted"
{ mmdebstrap --quiet --variant=apt --architectures="$arches" --include="$packages" \
	--dpkgopt='path-exclude=/usr/share/doc/*/*' \
	--dpkgopt='path-include=/usr/share/doc/*/copyright' \
	--dpkgopt='path-exclude=/usr/share/man/*' \
	--dpkgopt='path-exclude=/usr/share/locale/*' \
	--dpkgopt='path-exclude=/usr/libexec/gcc*/lto1' \
	--dpkgopt='path-exclude=/usr/bin/*-lto-dump-*' \
	--dpkgopt='path-exclude=/usr/*san.*' \
	--dpkgopt='path-exclude=/usr/*san.so*' \
	--dpkgopt='path-exclude=/usr/lib/gcc*/libstdc++.a' \
	--customize-hook="upload $release/kernels.sh /kernels.sh" \
	--customize-hook="upload $work/kernels.wanted /kernels.wanted" \
	--customize-hook="chroot \"\$1\" sh -c 'sh /kernels.sh $suite $kernels </kernels.wanted' >&2" \
	--customize-hook='rm "$1/kernels.sh" "$1/kernels.wanted"' \
	"$suite" - 2>"$work/log" || echo >"$work/failed"; } |
	mmtarfilter --path-exclude='/dev/*' >"$root.new" 2>>"$work/log" &&
	[ ! -e "$work/failed" ] ||
	{ cat "$work/log" >&2; rm -f "$root.new"; fail "the root could not be made"; }
mv "$root.new" "$root"
echo "$root"
