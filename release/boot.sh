#!/bin/sh
# SPDX-License-Identifier: ISC
# One program of the release on a kernel of its machine, booted under
# the root's qemu-system with no acceleration, in a copy of the build
# root that release/programs.sh made, as release/boots.sh runs it:
#   boot.sh GUESTS RELEASE NAME FLAVOUR QEMU CONSOLE OPTIONS PAGE
# RELEASE is solinks-VERSION; NAME, FLAVOUR, QEMU, CONSOLE, OPTIONS and
# PAGE are a kernel's row of release/machines; the root keeps the kernels
# in /kernels; GUESTS holds the program, its pseudo-terminal and its
# control where it has one in NAME/, release/guest.sh and
# release/report.sh, and the ext4 image untyped.img.  The guest is an initramfs of the machine's busybox, the
# program, its pseudo-terminal, its control, the image with the kernel's
# modules that mount it, and release/guest.sh as /init, whose console
# says what it found.  What the guest proved goes to
# GUESTS/booted/NAME-FLAVOUR.report, the lines of the release's report;
# what it did not, to .failed, with its console.
set -u
here=$(dirname "$0")
. "$here/report.sh"
[ $# = 8 ] || { echo "usage: boot.sh GUESTS RELEASE NAME FLAVOUR QEMU CONSOLE OPTIONS PAGE" >&2; exit 2; }
guests=$1 program=$2-$3 target=$3 kernel=$4 qemu=$5 console=$6 options=$7 page=$8
guest=$guests/$target-$kernel booted=$guests/booted/$target-$kernel
# unbooted WHY: the guest's console and the refusal, in .failed.
unbooted() {
	cat "$guest.console" >"$booted.failed"
	refuse "$program on $kernel: $*" 2>>"$booted.failed"
}

mkdir -p "$guest/bin"
install -m 0755 "/kernels/$kernel/busybox" "$guest/bin/"
install -m 0755 "$guests/release/guest.sh" "$guest/init"
install -m 0755 "$guests/$target/solinks" "$guests/$target/terminal" "$guest/"
cp "$guests/untyped.img" "$guest/"
cp -r "/kernels/$kernel/modules" "$guest/"
[ ! -e "$guests/$target/control" ] || install -m 0755 "$guests/$target/control" "$guest/"
# This machine's busybox (amd64) makes the archive.
(cd "$guest" && find . | /kernels/amd64/busybox cpio -o -H newc -R 0:0) \
	>"$guest.cpio" 2>/dev/null
run=$(echo "$options" | tr , ' ')
[ "$options" != - ] || run=""
timeout 600 "qemu-system-$qemu" -m 512 -nographic -no-reboot -monitor none -nic none \
	$run -kernel "/kernels/$kernel/kernel" -initrd "$guest.cpio" \
	-append "console=$console quiet loglevel=1 panic=-1" </dev/null >"$guest.console" 2>&1
case $? in
0) ;;
124) unbooted "did not come back within 600 s" ;;
*) unbooted "qemu-system failed" ;;
esac

# said WHAT: the line of the guest's console that says WHAT.
said() {
	tr -d '\r' <"$guest.console" | grep -ao "guest: \($1\).*" | sed 's/^guest: //'
}
cases=$(grep -c '^check ' "$guests/release/guest.sh")
linux=$(said Linux)
result=$(said '[0-9]* passed')
[ -n "$linux" ] && [ -n "$result" ] && [ -z "$(said failed:)" ] ||
	unbooted "$(said 'failed:\|stopped:' | paste -s -d ';' | grep . || echo 'no result')"
[ "$result" = "$cases passed, 0 failed" ] || unbooted "ran $result of the $cases cases"
case $linux in
*", $page KiB pages") ;;
*) unbooted "$linux, where release/machines says $page KiB pages" ;;
esac
# "QEMU emulator version 10.0.13 (Debian 1:10.0.13+ds-0+deb13u1)"
version=$("qemu-system-$qemu" --version | sed -n '1s/.* version \([^ ]*\).*/\1/p')
say "$program: $(said sha256) on $linux, under the root's qemu-system-$qemu $version:" \
	"$result" >"$booted.report"
[ -e "$guest/control" ] || exit 0
# The control runs on 4 KiB pages, under qemu-user and on such a kernel,
# and must not on bigger ones: else the guest proves nothing of the pages.
control=$(said control:)
if [ "$page" = 4 ]; then
	[ "$control" = "control: exit 0" ]
else
	[ -n "$control" ] && [ "$control" != "control: exit 0" ]
fi || unbooted "the control for $target, on $linux: ${control:-not run}"
say "the control for $target, linked for 4 KiB pages, on $linux: ${control#control: }" \
	>>"$booted.report"
