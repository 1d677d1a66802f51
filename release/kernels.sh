#!/bin/sh
# SPDX-License-Identifier: ISC
# The kernels that release/programs.sh boots, run in the build root as it
# is made, which then keeps them under /kernels, so that a later run boots
# the same:
#   kernels.sh SUITE SNAPSHOT <KERNELS
# SUITE is the root's Debian release; KERNELS has a line "SUITE ARCH
# FLAVOUR" for each kernel: linux-image-FLAVOUR:ARCH of that Debian
# release, from the mirror of the root's; or of an older one, written
# SUITE@STATE, from Debian's snapshot archive at SNAPSHOT as it was at
# STATE (YYYYMMDDTHHMMSSZ), which keeps serving a release once it has
# moved to archive.debian.org.  For each, in /kernels/FLAVOUR:
# the kernel, the machine's static busybox, and in modules/ the kernel's
# modules that mounting an ext4 image on a loop device needs,
# uncompressed, each after those it depends on (a guest's busybox loads
# them in the order of their names).  /kernels/packages says which
# packages they came from: "PACKAGE:ARCH VERSION".
set -e
[ $# = 2 ] || { echo "usage: kernels.sh SUITE SNAPSHOT <KERNELS" >&2; exit 2; }
here=$(dirname "$0")
. "$here/report.sh"
mkdir /kernels && cd /kernels
cat >wanted
mirror=$(sed -n "s/^deb \(.*\) $1 main\$/\1/p" /etc/apt/sources.list)
[ -n "$mirror" ] || refuse "no $1 in the root's sources.list"
for suite in $(cut -d ' ' -f 1 wanted | sort -u); do
	case $suite in
	*@*) echo "deb $2/archive/debian/${suite#*@} ${suite%@*} main" ;;
	*) echo "deb $mirror $suite main" ;;
	esac
done >/kernels.list
apt="-q -o Dir::Etc::SourceList=/kernels.list -o Dir::Etc::SourceParts=-
	-o APT::Sandbox::User=root"
apt-get $apt update >/dev/null

# unpack FILE: a module, uncompressed.
unpack() {
	case $1 in
	*.ko.xz) xz -dc "$1" ;;
	*.ko) cat "$1" ;;
	*) refuse "$1: a module compressed otherwise than with xz" ;;
	esac
}
# builtin NAME: the kernel has the module NAME built in.
builtin() {
	find tree -name modules.builtin -exec cat {} + |
		grep -q "/$1.ko\$\|/$(echo "$1" | tr _ -).ko\$"
}
# load NAME [MAYBE]: NAME's module into modules/, after those it depends
# on; none where the kernel has it built in, or, with MAYBE, has it not.
load() {
	local name file dependency
	name=$(echo "$1" | tr - _)
	! grep -qx "$name" loaded || return 0
	echo "$name" >>loaded
	file=$(find tree -name "$name.ko*" -o -name "$(echo "$name" | tr _ -).ko*" | head -n 1)
	if [ -z "$file" ]; then
		builtin "$name" || [ -n "${2:-}" ] || refuse "no module $name in $image"
		return 0
	fi
	for dependency in $(unpack "$file" | tr '\0' '\n' | sed -n 's/^depends=//p' | tr , ' '); do
		load "$dependency"
	done
	unpack "$file" >"$flavour/modules/$(printf %02d "$(ls "$flavour/modules" | wc -l)")-$name.ko"
}

while read -r state arch flavour; do
	suite=${state%@*}
	image=$(apt-cache $apt depends -t "$suite" "linux-image-$flavour:$arch" 2>/dev/null |
		awk '/Depends: linux-image-/ { print $2; exit }')
	[ -n "$image" ] || refuse "no kernel linux-image-$flavour:$arch in $suite"
	# Since Debian 14, the kernel's package holds none of it, but depends
	# on linux-binary, the kernel, and linux-modules.
	parts=$(apt-cache $apt depends -t "$suite" "$image" |
		awk '/Depends: linux-(binary|modules)-/ { print $2 }')
	apt-get $apt download -t "$suite" "$image" $parts >/dev/null ||
		refuse "no kernel $image $parts in $suite"
	apt-get $apt download "busybox-static:$arch" >/dev/null
	for deb in ./*.deb; do
		echo "$(dpkg-deb -f "$deb" Package):$arch $(dpkg-deb -f "$deb" Version)" >>packages
	done
	mkdir -p "$flavour/modules" tree
	for deb in ./linux-*.deb; do
		dpkg-deb -x "$deb" tree
	done
	cp "$(ls tree/boot/vmlinu* tree/usr/lib/modules/*/vmlinuz 2>/dev/null)" "$flavour/kernel" ||
		refuse "no kernel in $image $parts"
	: >loaded
	load loop
	# Until Linux 6.15, ext4 asked the kernel's crypto for crc32c as it
	# mounted, which crc32c_generic gave: a need that no module's depends
	# named.  Since, it calls the library, and that module is gone.
	load crc32c_generic maybe
	load ext4
	rm -r tree loaded
	dpkg-deb --fsys-tarfile busybox-static_*.deb |
		tar -xO --wildcards '*bin/busybox' >"$flavour/busybox"
	chmod 0755 "$flavour/busybox"
	rm ./*.deb
done <wanted
rm wanted /kernels.list
