#!/bin/sh
# SPDX-License-Identifier: ISC
# The build root of the release's programs, made once by mmdebstrap and
# kept, since it pins the compilers:
#   root.sh MACHINES RELEASE CACHE [PINNED SOURCES STATES]
# prints the path of the root for the table MACHINES, made from the
# scripts of RELEASE (release/ of the source) where CACHE lacks it.  It is
# Debian's release that the table names, with the cross compiler and musl
# of each machine, CMake, make, xz-utils (for the kernels' modules), the
# tools that prove the programs (qemu-user, the qemu-system and firmware
# of each kernel, mkfs.ext4, and what the suite builds with: GoogleTest,
# libfuse3-dev, pkg-config, fuse3), the kernels its guests boot
# (release/kernels.sh: an older release's from Debian's snapshot archive,
# at http://snapshot.debian.org or the copy SOLINKS_SNAPSHOT=URL names),
# and the record of what it was made from
# (release/archive.sh, with release/inrelease.sh).  With PINNED, SOURCES
# and STATES, the root that a release records, to rebuild it
# (release/rebuild.sh): PINNED's packages ("NAME:ARCH=VERSION" lines)
# from the archive of the sources.list SOURCES, as of STATES, the
# InRelease of each suite that the rebuild read ("SUITE SHA256" lines),
# without kernels; a root, made or kept, whose record names other
# InRelease files is refused and removed before anything is built in it.
# Its name says what it was made from, so that a root of another suite,
# table, record, script, state, snapshot archive (where an older
# release's kernels come from it) or version of mmdebstrap and apt (which
# a rebuild's attestation names) is never taken for it.  mmdebstrap's
# apt follows no redirect, and its run is bounded as a whole, in time
# ($make_time s), its bytes by the sizes that the signed lists give.  The
# scripts run in it by hooks of a fixed text, their arguments given by
# the environment; its lines go to the report of whoever runs it
# (release/report.sh).
# Its packages are trusted by Debian's archive keyring alone, never by
# another key of this machine's, and it is made in mmdebstrap's unshare
# mode, also as root, so that no package's script runs with this
# machine's privileges.  Left out is what no build runs: link-time
# optimization, the sanitizers' libraries, the static C++ library, device
# files (which a user other than root could not make again from the
# tarball), the emulators of machines that the table has not, and the
# packages' documentation but their copyright files, from which the
# programs' notices are taken.
set -eu
[ $# = 3 ] || [ $# = 6 ] || { echo "usage: root.sh MACHINES RELEASE CACHE [PINNED SOURCES STATES]" >&2; exit 2; }
machines=$1 release=$2 cache=$3
. "$release/report.sh"
. "$release/table.sh"
. "$release/forms.sh"

snapshot=${SOLINKS_SNAPSHOT:-http://snapshot.debian.org}
plain_address "$snapshot" ||
	refuse "SOLINKS_SNAPSHOT=$snapshot is not a plain http:// or https:// address"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || refuse "$keyring is missing: apt-get install debian-archive-keyring"
suite=$(suite "$machines") arches=$(arches "$machines")
[ -n "$suite" ] || refuse "$machines has no line: debian SUITE"
# The emulators the table names, of all those that qemu's packages hold.
emulators=$(awk '$1 == "program" && $5 != "-" { sub(/,.*/, "", $5); print $5 }
	$1 == "kernel" { print "qemu-system-" $6 }' "$machines" | sort -u |
	sed 's,^,--dpkgopt=path-include=/usr/bin/,')
states="" make_time=3600
if [ $# = 6 ]; then
	packages=$(paste -s -d , "$4") mirror=$5 wanted="" kind=rebuild states=$(LC_ALL=C sort "$6")
	what="the packages of the record, from $(grep -c '^deb' "$5") sources of $5"
else
	packages=$( (awk '$1 == "program" { print "musl-dev:" $3; print $4 == "-" ? "g++" : "g++-" $4 }
		$1 == "kernel" { print $7; if ($8 != "-") print $8 }' "$machines"
		echo qemu-user e2fsprogs cmake make xz-utils libgtest-dev libfuse3-dev pkg-config fuse3 |
			tr ' ' '\n') | sort -u | paste -s -d ,)
	mirror="" wanted=$(awk '$1 == "kernel" { print $3, $5, $4 }' "$machines" | sort -u) kind=programs
	what="$(echo "$packages" | sed 's/,/, /g'), and the kernels of $(echo "$wanted" | tr ' ' : | paste -s -d ' ')"
fi
# The snapshot archive, where a kernel of an older release comes from it.
older=""
! echo "$wanted" | grep -q '^[^ ]*@' || older=${snapshot%/}
digest=$( (echo "$suite $arches $packages $emulators"; echo "$wanted"; echo "$older"
	[ -z "$mirror" ] || cat "$mirror"
	echo "$states"
	mmdebstrap --version
	apt-get --version | head -n 1
	cat "$release/root.sh" "$release/archive.sh" "$release/inrelease.sh" "$release/kernels.sh" "$release/report.sh" "$release/forms.sh") |
	sha256sum | cut -c 1-16)
root=$cache/$kind-$suite-$digest.tar
# made: the root, where its record names the InRelease files of STATES
# (any, without); else it is removed, and refused.
made() {
	[ -z "$states" ] || [ "$(tar -xOf "$root" --occurrence=1 ./made-from 2>/dev/null |
		sed -n '/^Build-Archive-InRelease:$/,/^[^ ]/s/^ //p' | LC_ALL=C sort)" = "$states" ] ||
		{ rm -f "$root"; refuse "the root was made from other InRelease files than those read, now removed: nothing is built"; }
	echo "$root"
	exit 0
}
[ ! -s "$root" ] || made

tell "making the root, once: Debian $suite with $what"
for old in "$cache/$kind"-*.tar; do
	[ ! -e "$old" ] || tell "$old, made from something else, stays: remove it to free its space"
done
mkdir -p "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/solinks-root.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
echo "$wanted" | grep . >"$work/kernels.wanted" || true
mkdir "$work/trusted.d"
{ SOLINKS_ROOT_TOOL=$(mmdebstrap --version) SOLINKS_ROOT_SUITE=$suite SOLINKS_ROOT_SNAPSHOT=${snapshot%/} \
	timeout -k 60 $make_time mmdebstrap --mode=unshare --variant=apt --architectures="$arches" --include="$packages" \
	--keyring="$keyring" --keyring="$work/trusted.d" \
	--aptopt='Acquire::Check-Valid-Until "false"' \
	--aptopt='Acquire::http::AllowRedirect "false"' --aptopt='Acquire::https::AllowRedirect "false"' \
	--dpkgopt='path-exclude=/usr/share/doc/*/*' \
	--dpkgopt='path-include=/usr/share/doc/*/copyright' \
	--dpkgopt='path-exclude=/usr/share/man/*' \
	--dpkgopt='path-exclude=/usr/share/locale/*' \
	--dpkgopt='path-exclude=/usr/libexec/gcc*/lto1' \
	--dpkgopt='path-exclude=/usr/bin/*-lto-dump-*' \
	--dpkgopt='path-exclude=/usr/*san.*' \
	--dpkgopt='path-exclude=/usr/*san.so*' \
	--dpkgopt='path-exclude=/usr/lib/gcc*/libstdc++.a' \
	--dpkgopt='path-exclude=/usr/bin/qemu-*' $emulators \
	--customize-hook='mkdir "$1/release"' \
	--customize-hook="upload $release/report.sh /release/report.sh" \
	--customize-hook="upload $release/archive.sh /release/archive.sh" \
	--customize-hook="upload $release/inrelease.sh /release/inrelease.sh" \
	--customize-hook="upload $release/forms.sh /release/forms.sh" \
	--customize-hook='chroot "$1" sh /release/archive.sh "$SOLINKS_ROOT_TOOL"' \
	--customize-hook="upload $release/kernels.sh /release/kernels.sh" \
	--customize-hook="upload $work/kernels.wanted /release/kernels.wanted" \
	--customize-hook='[ ! -s "$1/release/kernels.wanted" ] || chroot "$1" sh /release/kernels.sh \
		"$SOLINKS_ROOT_SUITE" "$SOLINKS_ROOT_SNAPSHOT" <"$1/release/kernels.wanted" >&2' \
	--customize-hook='rm -r "$1/release"' \
	"$suite" - $mirror 2>"$work/log" || echo $? >"$work/failed"; } |
	mmtarfilter --path-exclude='/dev/*' >"$root.new" 2>>"$work/log" &&
	[ ! -e "$work/failed" ] || {
	cat "$work/log" >&2
	rm -f "$root.new"
	! grep -qx '124\|137' "$work/failed" 2>/dev/null ||
		refuse "making the root of Debian $suite is past its bound of $make_time s"
	refuse "the root could not be made"
}
mv "$root.new" "$root"
made
