#!/bin/sh
# SPDX-License-Identifier: ISC
# The kernels that release/programs.sh boots, run in the build root as it
# is made, which then keeps them under /kernels, so that a later run boots
# the same:
#   kernels.sh SUITE OLDER <KERNELS
# KERNELS has a line "ARCH FLAVOUR" for each: SUITE's
# linux-image-FLAVOUR:ARCH, or OLDER's where SUITE has none for the
# machine (Debian 13 has no 686) or the mirror cannot give it.  For each, in
# /kernels/FLAVOUR: the kernel, the machine's static busybox, and in
# modules/ the kernel's modules that mounting an ext4 image on a loop
# device needs, uncompressed, each after those it depends on (a guest's
# busybox loads them in the order of their names).  /kernels/packages
# says which packages they came from: "PACKAGE:ARCH VERSION".
set -e
[ $# = 2 ] || { echo "usage: kernels.sh SUITE OLDER <KERNELS" >&2; exit 2; }
suite=$1 older=$2
sed -n "s/^\(deb .*\) $suite main\$/&\n\1 $older main/p" /etc/apt/sources.list >/kernels.list
[ "$(wc -l </kernels.list)" = 2 ] || { echo "no $suite in the root's sources.list"; exit 1; }
apt="-q -o Dir::Etc::SourceList=/kernels.list -o Dir::Etc::SourceParts=-
	-o APT::Sandbox::User=root"
apt-get $apt update >/dev/null
mkdir /kernels && cd /kernels

# unpack FILE: a module, uncompressed.
unpack() {
	case $1 in
	*.ko.xz) xz -dc "$1" ;;
	*.ko) cat "$1" ;;
	*) echo "$1: a module compressed otherwise than with xz" >&2; exit 1 ;;
	esac
}
# load NAME: NAME's module into modules/, after those it depends on; none
# where the kernel has it built in.
load() {
	local name file dependency
	name=$(echo "$1" | tr - _)
	! grep -qx "$name" loaded || return 0
	echo "$name" >>loaded
	file=$(find tree -name "$name.ko*" -o -name "$(echo "$name" | tr _ -).ko*" | head -n 1)
	if [ -z "$file" ]; then
		find tree -name modules.builtin -exec cat {} + |
			grep -q "/$name.ko\$\|/$(echo "$name" | tr _ -).ko\$" ||
			{ echo "no module $name in $package"; exit 1; }
		return 0
	fi
	for dependency in $(unpack "$file" | tr '\0' '\n' | sed -n 's/^depends=//p' | tr , ' '); do
		load "$dependency"
	done
	unpack "$file" >"$flavour/modules/$(printf %02d "$(ls "$flavour/modules" | wc -l)")-$name.ko"
}

while read -r arch flavour; do
	for from in "$suite" "$older"; do
		package=$(apt-cache $apt depends -t "$from" "linux-image-$flavour:$arch" |
			awk '/Depends: linux-image-/ { print $2; exit }')
		[ -z "$package" ] || apt-get $apt download -t "$from" "$package" && break
	done 2>/dev/null
	apt-get $apt download "busybox-static:$arch" >/dev/null
	[ -e linux-image-*.deb ] || { echo "no kernel linux-image-$flavour:$arch"; exit 1; }
	for deb in linux-image-*.deb busybox-static_*.deb; do
		echo "$(dpkg-deb -f "$deb" Package):$arch $(dpkg-deb -f "$deb" Version)" >>packages
	done
	mkdir -p "$flavour/modules" tree
	dpkg-deb -x linux-image-*.deb tree
	cp tree/boot/vmlinu* "$flavour/kernel"
	: >loaded
	# ext4 asks the kernel's crypto for crc32c as it mounts, which
	# crc32c_generic gives: a need that no module's depends names.
	load loop
	load crc32c_generic
	load ext4
	rm -r tree loaded
	dpkg-deb --fsys-tarfile busybox-static_*.deb |
		tar -xO --wildcards '*bin/busybox' >"$flavour/busybox"
	chmod 0755 "$flavour/busybox"
	rm ./*.deb
done
rm /kernels.list
