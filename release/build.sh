#!/bin/sh
# SPDX-License-Identifier: ISC
# The programs of the release, built in the build root (release/root.sh)
# from the source in /src, for the targets of /targets, into /build:
#   build.sh
# /targets has a line "NAME TRIPLET ALIGN" for each program, as
# release/machines has them, which /build/targets keeps.  Each program is built on a core of its own,
# as the README builds one with a toolchain file, and installed stripped
# into /build/NAME/stage; the linker's map says what went into it.  By the
# same compiler with the same musl: the pseudo-terminal of its guests,
# /build/NAME.terminal (release/terminal.c), and where its segments are
# aligned to more than 4 KiB, the control, /build/NAME.control
# (release/control.c), linked for 4 KiB pages.  By the same compiler
# too, the suite that proves them, /build/suite.  Then what each program is
# made of: /build/parts, /build/copyright, /build/built, the line that
# says by what, /build/installed, every package of the root, and what
# the root keeps of how it was made (/made-from) and its kernels.
set -eu
[ $# = 0 ] || { echo "usage: build.sh" >&2; exit 2; }
. "$(dirname "$0")/report.sh"
mkdir /build
cp /targets /build/targets

# program NAME TRIPLET: one program, as the README builds it.
program() {
	log=/build/$1.log toolchain=-DCMAKE_TOOLCHAIN_FILE=/src/cmake/$2.cmake
	[ "$2" != - ] || toolchain=""
	cmake -S /src -B "/build/$1" $toolchain -DSOLINKS_MUSL=ON -DBUILD_TESTING=OFF \
		-DCMAKE_EXE_LINKER_FLAGS="-Wl,-Map=/build/$1/solinks.map" >"$log" 2>&1 &&
		cmake --build "/build/$1" >>"$log" 2>&1 &&
		DESTDIR=/build/$1/stage cmake --install "/build/$1" --strip \
			--prefix /usr >>"$log" 2>&1 || { cat "$log"; return 1; }
}
# musl_static OUT SOURCE TRIPLET [OPTION...]: the C program SOURCE, built
# static with musl by TRIPLET's compiler ("-": the root's own).  libgcc
# and the C library call each other (ARM's division by zero raises a
# signal): a group, as in the program's own link.
musl_static() {
	out=$1 source=$2 cc=$3-gcc
	[ "$3" != - ] || cc=gcc
	musl=$("$cc" -print-multiarch | sed 's/-gnu/-musl/')
	shift 3
	"$cc" -Os -static -nostdinc -nostdlib -isystem "/usr/include/$musl" \
		-isystem "$("$cc" -print-file-name=include)" "$@" -o "$out" \
		"/usr/lib/$musl/crt1.o" "/usr/lib/$musl/crti.o" "$source" \
		-L"/usr/lib/$musl" -Wl,--start-group -lc -lgcc -Wl,--end-group \
		"/usr/lib/$musl/crtn.o"
}
pids=""
while read -r target triplet align; do
	program "$target" "$triplet" &
	pids="$pids $!"
done </build/targets
for pid in $pids; do
	wait "$pid"
done
# The suite that proves each program (release/proofs.sh), as the
# README's test build makes it, by the root's compiler with the root's
# GoogleTest, in /build/suite.
cmake -S /src -B /build/suite -DCMAKE_BUILD_TYPE=Release >/build/suite.log 2>&1 &&
	cmake --build /build/suite --parallel "$(nproc)" >>/build/suite.log 2>&1 ||
	{ cat /build/suite.log; exit 1; }
while read -r target triplet align; do
	musl_static "/build/$target.terminal" /src/release/terminal.c "$triplet"
	[ "$align" -le 4 ] ||
		musl_static "/build/$target.control" /src/release/control.c "$triplet" \
			-Wl,-z,max-page-size=4096
done </build/targets

# What each program is made of, by the packages that hold it: "TARGET
# linked PACKAGE VERSION" for each package of which the linker's map
# names an object it loaded or an archive it took members of, "TARGET tool
# PACKAGE VERSION" for the compiler, the linker and CMake that made it;
# and the copyright file of each package linked, as the package has it.
owner() { # owner FILE: the package that holds FILE, with its version
	package=$(dpkg -S "$(readlink -f "$1")") || exit 1
	dpkg-query -W -f '${Package}:${Architecture} ${Version}\n' "${package%%: *}"
}
while read -r target triplet align; do
	prefix=$triplet-
	[ "$triplet" != - ] || prefix=""
	awk '$1 == "LOAD" && $2 ~ /^\// && $2 !~ /\.a$/ { print $2 }
		/^\/[^ ]*\.a\(/ { sub(/\(.*/, ""); print }' "/build/$target/solinks.map" |
		sort -u | while read -r file; do
			echo "$target linked $(owner "$file")"
		done | sort -u
	ld=$("${prefix}g++" -print-prog-name=ld)
	for tool in "${prefix}g++" "$ld" cmake; do
		echo "$target tool $(owner "$(command -v "$tool")")"
	done
done </build/targets >/build/parts
mkdir /build/copyright
awk '$2 == "linked" { sub(/:.*/, "", $3); print $3 }' /build/parts | sort -u |
	while read -r package; do
		cp "/usr/share/doc/$package/copyright" "/build/copyright/$package"
	done
# The compiler by the version it says it is, so that another one is named
# and an unknown one fails; the Debian release, as the bill of materials
# names it (debian-13, in the form of its package URLs).
gcc=gcc-$(gcc -dumpversion | cut -d . -f 1)
versions=$(dpkg-query -W -f '${Package} ${Version}\n' cmake "$gcc" 'musl-dev:*')
echo "$versions" | sort -u | paste -s -d , | sed 's/,/, /g' >/build/built
# A release of Debian's testing has no VERSION_ID yet: its codename.
. /etc/os-release
if [ -n "${VERSION_ID:-}" ]; then
	echo "$ID-$VERSION_ID"
elif [ -n "${VERSION_CODENAME:-}" ]; then
	echo "$VERSION_CODENAME"
else
	refuse "build.sh: /etc/os-release has neither VERSION_ID nor VERSION_CODENAME: the bill of materials cannot name the root's release"
fi >/build/distro
dpkg-query -W -f '${Package}:${Architecture} ${Version}\n' | LC_ALL=C sort >/build/installed
# What the root keeps of how it was made, and its kernels, where it has them.
[ ! -e /made-from ] || cp /made-from /build/
[ ! -d /kernels ] || cp -a /kernels /build/
