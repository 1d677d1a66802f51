#!/bin/busybox sh
# SPDX-License-Identifier: ISC
# The init of a guest that release/programs.sh boots on a kernel of the
# program's own machine: the program is /solinks, the shell and the tools
# are a static busybox, /terminal (release/terminal.c) gives the program a
# pseudo-terminal, /untyped.img is an ext4 image whose directories type no
# entry, and /modules holds the kernel's modules that mounting it needs,
# in the order they load.  It runs the program's end-to-end cases on
# tmpfs, says on the console what it found, in lines that begin with
# "guest: ", and powers the machine off.  Where /control is there (a
# program linked for 4 KiB pages), it says how that ended, which must be a
# failure on a kernel of bigger pages.
# The suite runs the same cases on this machine's kernel too, against the
# program it tests (tests/guest.sh):
#   guest.sh PROGRAM TERMINAL IMAGE FOLDER
# in a mount namespace of its own; there a case whose needs the machine
# refuses skips, and says why, where a guest would stop.  And
#   guest.sh --image IMAGE
# makes the ext4 image.
# Every case is one line that begins with "check", outside any loop, so
# that the number of cases can be read off this file.
if [ "${1:-}" = --image ]; then
	# Without the filetype feature, ext4 types no entry in a directory
	# stream; without a journal and checksums, it needs fewer modules.
	PATH=$PATH:/usr/sbin:/sbin exec mkfs.ext4 -q -F \
		-O ^has_journal,^metadata_csum,^filetype "$2" 1M
fi
if [ $$ = 1 ]; then
	/bin/busybox mkdir -p /bin /dev /proc /tmp
	/bin/busybox --install -s /bin
	mount -t devtmpfs devtmpfs /dev
	mkdir -p /dev/pts
	mount -t devpts devpts /dev/pts
	mount -t proc proc /proc
	export PATH=/bin
	guest=yes program=/solinks terminal=/terminal image=/untyped.img tmp=/tmp
else
	guest="" program=$1 terminal=$2 image=$3 tmp=$4
	mkdir -p "$tmp"
fi

passed=0 failed=0 skipped=0 skip=""
# stop WHAT: the cases cannot go on.
stop() {
	echo "guest: stopped: $1"
	[ -z "$guest" ] || poweroff -f
	exit 1
}
# section FOLDER: the cases that follow, in a new folder of that name.
section() {
	skip=""
	mkdir "$tmp/$1" && cd "$tmp/$1" || stop "$1"
}
# need WHAT COMMAND...: COMMAND makes what the cases of this section need.
# A guest has it all, and stops where it does not; elsewhere the cases of
# the section skip, and it says why.
need() {
	what=$1
	shift
	"$@" 2>/dev/null && return
	[ -z "$guest" ] || stop "$what"
	[ -n "$skip" ] || echo "guest: skipped: $PWD: $what"
	skip=$what
}
# check NAME TEST...: one case.
check() {
	name=$1
	shift
	if [ -n "$skip" ]; then
		skipped=$((skipped + 1))
	elif "$@"; then
		passed=$((passed + 1))
	else
		failed=$((failed + 1))
		echo "guest: failed: $name"
	fi
}
# quiet ARGUMENT...: the program, in the current folder, exits 0 and
# prints nothing.
quiet() {
	out=$("$program" "$@" </dev/null 2>&1) && [ -z "$out" ]
}
# listing: every entry of the current folder with its type and what it
# holds, sorted.
listing() {
	find . -mindepth 1 -maxdepth 1 | sort | while read -r entry; do
		if [ -L "$entry" ]; then
			echo "$entry -> $(readlink "$entry")"
		elif [ -d "$entry" ]; then
			echo "$entry/ $(ls -A "$entry" | tr '\n' ' ')"
		elif [ -p "$entry" ]; then
			echo "$entry |"
		elif [ -c "$entry" ]; then
			echo "$entry %"
		else
			echo "$entry = $(cat "$entry")"
		fi
	done
}
# links: how many symbolic links the current folder holds.
links() {
	find . -mindepth 1 -maxdepth 1 -type l | wc -l
}
# is LINK TARGET: LINK is a symbolic link that holds TARGET.
is() {
	[ -L "$1" ] && [ "$(readlink "$1")" = "$2" ]
}
same() {
	[ "$1" = "$2" ]
}
not() {
	! "$@"
}

mount -t tmpfs -o nr_inodes=0 tmpfs "$tmp" || stop "a tmpfs on $tmp"
if [ -n "$guest" ]; then
	for module in /modules/*.ko; do
		[ ! -e "$module" ] || insmod "$module" || stop "insmod $module"
	done
fi

# One folder of every kind of entry, versioned and not, and of names that
# exist already.
section kinds
need "a device, which only root makes" mknod null.so.4.1 c 1 3
echo library >libexample.so.1.2.3
echo plugin >plugin.so.alpha.beta
ln -s nowhere libdangling.so.2.0
mkdir data.so.1.0 && echo inside >data.so.1.0/file && ln -s file data.so.1.0/libinner.so.7.1
mkfifo pipe.so.3.1
echo hidden >.so.5.6
echo unversioned >libexample.so
echo major >libmajor.so.1
echo notes >notes.txt
echo kept >libkept.so.1
echo new >libkept.so.1.2
ln -s libold.so.1.0 libold.so.1
echo newer >libold.so.1.5
echo first >libtwo.so.7.1
echo second >libtwo.so.7.2
before=$(listing)

check "make: exit 0, nothing printed" quiet -m
check "make: a regular file" is libexample.so.1 libexample.so.1.2.3
check "make: versions that are not digits" is plugin.so.alpha plugin.so.alpha.beta
check "make: a dangling symbolic link" is libdangling.so.2 libdangling.so.2.0
check "make: a directory" is data.so.1 data.so.1.0
check "make: a named pipe" is pipe.so.3 pipe.so.3.1
check "make: a device" is null.so.4 null.so.4.1
check "make: a hidden name" is .so.5 .so.5.6
check "make: a regular file of that name kept" same "$(cat libkept.so.1)" kept
check "make: a symbolic link of that name kept" is libold.so.1 libold.so.1.0
check "make: one link for two versions" test -L libtwo.so.7
check "make: every other entry as it was" same "$(listing | grep -v ' -> ')" \
	"$(echo "$before" | grep -v ' -> ')"
check "make: 8 links made, 10 in all" same "$(links)" 10
check "make: not below" same "$(ls data.so.1.0 | tr '\n' ' ')" "file libinner.so.7.1 "
made=$(listing)
check "make again: exit 0, nothing printed" quiet -m
check "make again: nothing changed" same "$(listing)" "$made"

check "other arguments: -M does nothing" quiet -M
check "other arguments: -mr does nothing" quiet -mr
check "other arguments: --m does nothing" quiet --m
check "other arguments: '-m ' does nothing" quiet '-m '
check "other arguments: '' does nothing" quiet ''
check "other arguments: -R does nothing" quiet -R
check "other arguments: nothing changed" same "$(listing)" "$made"

ln -s data.so.1.0 todata
ln -s notes.txt notes.link
check "remove: -r -m removes, exit 0, nothing printed" quiet -r -m
check "remove: no symbolic link left" same "$(links)" 0
check "remove: everything else as it was" same "$(listing)" \
	"$(echo "$before" | grep -v ' -> ')"
check "remove: not below" is data.so.1.0/libinner.so.7.1 file
check "remove again: exit 0, nothing printed" quiet -r
check "make then: -m -r makes, exit 0, nothing printed" quiet -m -r
check "make then: a name that -r freed" is libold.so.1 libold.so.1.5
check "make then: 8 links" same "$(links)" 8

# The usage, with one byte of a pipe read and the rest left, and with
# standard input at its end.
section usage
usage="usage: $program [-m|-r]
 -m for make link, -r form remove the linkfiles
press any key to quit."
printf 'xy' | { "$program" >usage.out 2>&1; echo $? >usage.rc; cat >usage.rest; }
check "usage: the three lines" same "$(cat usage.out)" "$usage"
check "usage: exit 0" same "$(cat usage.rc)" 0
check "usage: one byte read, the rest left" same "$(cat usage.rest)" y
check "usage: at the end of input too" same "$("$program" </dev/null 2>&1)" "$usage"

# The usage on a terminal of the kernel's own terminal layer: it waits
# for a line, takes it whole, and leaves nothing of it to the shell.
section terminal
"$terminal" "$program" >screen 2>&1
check "terminal: the three lines" same "$(sed -n 1,3p screen)" "$usage"
check "terminal: a wait for a key" same "$(sed -n 4p screen)" waited
check "terminal: exit 0 once a line is typed" same "$(sed -n 5p screen)" "exit 0"
check "terminal: the line taken whole, nothing left" same "$(sed -n 6,\$p screen)" "left: "

# Names at the limits: an empty first version component, and a name as
# long as a directory holds, 255 bytes.
section limits
long=lib$(printf '%245s' '' | tr ' ' x).so.1.2
: >libx.so..1
: >"$long"
check "limits: exit 0, nothing printed" quiet -m
check "limits: an empty first version component" is libx.so. libx.so..1
check "limits: a name of 255 bytes" is "${long%.2}" "$long"
check "limits: 2 links, the files kept" same "$(links) $(ls | wc -l)" "2 4"

# Thousands of entries: the scan takes many reads from the kernel.
section many
i=0
while [ $i -lt 4000 ]; do
	: >"libmany-with-a-longer-name-$i.so.$i.0"
	i=$((i + 1))
done
check "many: exit 0, nothing printed" quiet -m
check "many: 4000 links" same "$(links)" 4000
check "many: each to its file" same "$(ls -l | awk '$1 ~ /^l/ && $(NF - 2) ".0" != $NF' | wc -l)" 0
check "many: remove, exit 0, nothing printed" quiet -r
check "many: 4000 files and no link" same "$(links) $(ls | wc -l)" "0 4000"

# A full file system: the links cannot be made, and that is silent.
section full
need "a tmpfs of 3 inodes" mount -t tmpfs -o nr_inodes=3 tmpfs "$tmp/full"
cd "$tmp/full" || stop full
: >libfull.so.1.0
: >libfull.so.2.0
check "full: no room for one more entry" not touch extra 2>/dev/null
check "full: exit 0, nothing printed" quiet -m
check "full: no link, the files kept" same "$(ls | tr '\n' ' ')" "libfull.so.1.0 libfull.so.2.0 "

# A file system whose directory stream types no entry: -r must ask each
# entry what it is, and remove the links alone.
section untyped
need "an ext4 image on a loop device, which needs root, mkfs.ext4 and the kernel's loop and ext4" \
	mount -o loop "$image" "$tmp/untyped"
cd "$tmp/untyped" || stop untyped
echo library >libuntyped.so.1.0
mkdir data.so.2.0 && echo inside >data.so.2.0/file
mkfifo pipe.so.3.0
echo notes >notes.txt
ln -s notes.txt notes.link
before=$(listing)
check "untyped: make: exit 0, nothing printed" quiet -m
check "untyped: make: a regular file" is libuntyped.so.1 libuntyped.so.1.0
check "untyped: make: a directory" is data.so.2 data.so.2.0
check "untyped: make: a named pipe" is pipe.so.3 pipe.so.3.0
check "untyped: make: 3 links made, 4 in all" same "$(links)" 4
check "untyped: remove: exit 0, nothing printed" quiet -r
check "untyped: remove: no symbolic link left" same "$(links)" 0
check "untyped: remove: the file, the folder and the pipe kept" same "$(listing)" \
	"$(echo "$before" | grep -v ' -> ')"

cd /
if [ -z "$guest" ]; then
	umount "$tmp/untyped" "$tmp/full" 2>/dev/null
	echo "guest: $passed passed, $failed failed, $skipped skipped"
	[ "$failed" = 0 ] || exit 1
	[ "$skipped" = 0 ] || exit 77
	exit 0
fi
echo "guest: sha256 $(sha256sum /solinks | cut -d ' ' -f 1)"
echo "guest: Linux $(uname -r) $(uname -m)," \
	"$(awk '/^KernelPageSize:/ { print $2; exit }' /proc/self/smaps) KiB pages"
if [ -e /control ]; then
	/control >/dev/null 2>&1
	echo "guest: control: exit $?"
fi
echo "guest: $passed passed, $failed failed"
poweroff -f
