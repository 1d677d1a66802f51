#!/bin/sh
# SPDX-License-Identifier: ISC
# The release's programs, as "cmake --workflow --preset programs" makes them:
#   programs.sh SOURCE OUT VERSION TESTS
# A self-contained program for each machine below, static and linked with
# musl, and the manual page, built in a Debian 13 root that mmdebstrap
# makes with the cross compilers and musl of every machine (this machine
# needs none of them), at the same paths every time, from the committed
# tree of a clone or else from the unpacked release tarball: the same
# bytes either way.  Each program is checked (static, its machine, its
# size, its page alignment) and runs the suite of the tests built in TESTS
# under qemu-user, which must give the results of the x86_64 one; then it
# boots Debian's own kernel of its machine under qemu-system and runs the
# cases of release/guest.sh there, bigger pages too, where the control of
# release/control.c must fail.  Only a whole, proven set goes into OUT,
# which then holds the release alone: with the notices and the bill of
# materials of what the programs carry (release/notices.sh, sbom.sh),
# SHA256SUMS over it all and the tarball, and where SOLINKS_SIGNING_KEY
# names an OpenPGP key, their signatures and the key's public part
# (release/sign.sh).
set -eu
mkdir -p "$2"
src=$(cd "$1" && pwd) out=$(cd "$2" && pwd) version=$3 tests=$4
name=solinks-$version
key=${SOLINKS_SIGNING_KEY:-}
fail() {
	echo "programs: $*" >&2
	exit 1
}

# NAME ARCH TRIPLET EMULATOR MACHINE ALIGN: the file's name, after uname
# -m; Debian's name of the machine; its cross compiler, whose toolchain
# file cmake/ has ("-": the root's own); the emulator that runs it, with
# the oldest processor the program claims where qemu's default is newer
# ("-": none); what readelf calls its machine; the page size its segments
# must be aligned to, in KiB: 64 where kernels of 64 KiB pages are common.
targets="x86_64 amd64 - - X86-64 4
i686 i386 i686-linux-gnu qemu-i386 80386 4
aarch64 arm64 aarch64-linux-gnu qemu-aarch64 AArch64 64
armv7 armhf arm-linux-gnueabihf qemu-arm,-cpu,cortex-a7 ARM 4
armv5 armel arm-linux-gnueabi qemu-arm,-cpu,arm926 ARM 4
riscv64 riscv64 riscv64-linux-gnu qemu-riscv64 RISC-V 4
ppc64le ppc64el powerpc64le-linux-gnu qemu-ppc64le,-cpu,power8 PowerPC64 64
s390x s390x s390x-linux-gnu qemu-s390x S/390 4"
limit=98304

# TARGET ARCH KERNEL QEMU CONSOLE OPTIONS: the kernel each program boots,
# Debian's machine and flavour of it; qemu-system-QEMU, with the console it
# gives the kernel and its options ("-": none).  Kernels of bigger pages
# where the machine has them: powerpc64le has 64 KiB, arm64-16k 16 KiB (on
# a processor that has them).  The armv5 program boots the armhf kernel:
# Debian's armel kernels are for boards that qemu does not make.
guests="x86_64 amd64 amd64 x86_64 ttyS0 -
i686 i386 686 i386 ttyS0 -
aarch64 arm64 arm64 aarch64 ttyAMA0 -M,virt,-cpu,cortex-a57
aarch64 arm64 arm64-16k aarch64 ttyAMA0 -M,virt,-cpu,neoverse-n1
armv7 armhf armmp arm ttyAMA0 -M,virt
armv5 armhf armmp arm ttyAMA0 -M,virt
riscv64 riscv64 riscv64 riscv64 ttyS0 -M,virt
ppc64le ppc64el powerpc64le ppc64 hvc0 -M,pseries
s390x s390x s390x s390x ttysclp0 -"

# What this machine needs: the README's packages, named where one is
# missing, before anything is built.
# (mkfs.ext4 lies in /sbin, which a user's PATH may lack.)
for tool in mmdebstrap:mmdebstrap mmtarfilter:mmdebstrap readelf:binutils \
	ctest:cmake mkfs.ext4:e2fsprogs qemu-aarch64:qemu-user \
	qemu-system-x86_64:qemu-system-x86 qemu-system-arm:qemu-system-arm \
	qemu-system-ppc64:qemu-system-ppc qemu-system-riscv64:qemu-system-misc; do
	(PATH=$PATH:/usr/sbin:/sbin && command -v "${tool%:*}") >/dev/null ||
		fail "${tool%:*} is missing: apt-get install ${tool#*:}"
done
[ -x "$tests/tests/solinks_tests" ] ||
	fail "no tests in $tests: apt-get install libgtest-dev, then configure again"

work=$(mktemp -d "${TMPDIR:-/tmp}/solinks-programs.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

# The key that signs the release, where SOLINKS_SIGNING_KEY names one,
# checked before anything is built, so that one that cannot sign costs no
# build.
[ -z "$key" ] || fingerprint=$(sh "$src/release/sign.sh" check "$key" "$work") || exit 1

# The source: in a clone, the committed tree as the release tarball holds
# it, which OUT must already hold, made from the same commit; elsewhere, the
# unpacked tarball, which must lie beside the folder it was unpacked into
# and hold what the folder holds: the bill of materials names it.
cd "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
	[ "$(git rev-parse --show-toplevel)" -ef . ]; then
	git update-index -q --refresh
	git diff-index --quiet HEAD -- ||
		fail "the work tree has uncommitted changes: commit or stash them first"
	git -c core.autocrlf=false -c tar.umask=0022 archive --format=tar \
		--prefix=src/ -o "$work/src.tar" HEAD
	git -c core.autocrlf=false -c tar.umask=0022 archive --format=tar \
		--prefix="$name/" HEAD | gzip -9n >"$work/$name.tar.gz"
	cmp -s "$work/$name.tar.gz" "$out/$name.tar.gz" ||
		fail "$out holds no $name.tar.gz of this commit: make it first" \
			"(cmake --workflow --preset dist)"
	tarball=$name.tar.gz source=$work/$name.tar.gz
else
	source=$(cd .. && pwd)/$name.tar.gz
	[ -f "$source" ] || fail "$source is missing: the programs of an unpacked" \
		"tarball are made beside the tarball, which their bill of materials names"
	mkdir "$work/unpacked"
	tar -xzf "$source" -C "$work/unpacked"
	diff -r -x build "$work/unpacked/$name" . >/dev/null ||
		fail "$src holds other files than $source"
	rm -rf "$work/unpacked"
	tar -cf "$work/src.tar" --transform 's,^\.,src,' --exclude=./build .
	tarball=""
fi

# The release's own scripts, as the source has them: the kernels' (run in
# the root as it is made), the guests' cases, the notices' and the bill of
# materials'.
tar -xf "$work/src.tar" -C "$work" src/release src/LICENSE
echo "$guests" | awk '{ print $2, $3 }' | sort -u >"$work/kernels.wanted"

# The root, made once and kept: it pins the compilers, and every later run
# builds with the same.  Remove it to take newer ones from the archive.
# xz-utils unpacks the kernels' modules.  What a build of this program
# never runs stays out: link-time optimization, the sanitizers' libraries,
# the static C++ library, and the packages' documentation but their
# copyright files, which the programs' notices are taken from.
root=${XDG_CACHE_HOME:-$HOME/.cache}/solinks/programs-trixie.tar
if [ ! -s "$root" ]; then
	arches=$(echo "$targets" | awk '{ printf "%s%s", (NR > 1 ? "," : ""), $2 }')
	packages=$(echo "$targets" | awk '
		{ printf "musl-dev:%s,%s,", $2, $3 == "-" ? "g++" : "g++-" $3 }')
	echo "programs: making the root, once: Debian 13 with ${packages%,}"
	mkdir -p "${root%/*}"
	# Its device files left out, which a user other than root could not
	# make again from the tarball.
	{ mmdebstrap --quiet --variant=apt --architectures="$arches" \
		--include="${packages}cmake,make,xz-utils" \
		--dpkgopt='path-exclude=/usr/share/doc/*/*' \
		--dpkgopt='path-include=/usr/share/doc/*/copyright' \
		--dpkgopt='path-exclude=/usr/share/man/*' \
		--dpkgopt='path-exclude=/usr/share/locale/*' \
		--dpkgopt='path-exclude=/usr/libexec/gcc*/lto1' \
		--dpkgopt='path-exclude=/usr/bin/*-lto-dump-*' \
		--dpkgopt='path-exclude=/usr/*san.*' \
		--dpkgopt='path-exclude=/usr/*san.so*' \
		--dpkgopt='path-exclude=/usr/lib/gcc*/libstdc++.a' \
		--customize-hook="upload $work/src/release/kernels.sh /kernels.sh" \
		--customize-hook="upload $work/kernels.wanted /kernels.wanted" \
		--customize-hook='chroot "$1" sh -c "sh /kernels.sh </kernels.wanted" >&2' \
		--customize-hook='rm "$1/kernels.sh" "$1/kernels.wanted"' \
		trixie - 2>"$work/log" || echo >"$work/failed"; } |
		mmtarfilter --path-exclude='/dev/*' >"$root.new" 2>>"$work/log" &&
		[ ! -e "$work/failed" ] ||
		{ cat "$work/log"; rm -f "$root.new"; fail "the root could not be made"; }
	mv "$root.new" "$root"
fi

# In the root, on every core: each program built as the README builds one
# with a toolchain file, and installed stripped; the linker's map says
# what went into it.  By the same compiler with the same musl, the
# pseudo-terminal of its guests, release/terminal.c, and where its machine
# has kernels of bigger pages, the control: release/control.c, linked for
# 4 KiB pages.
cat >"$work/build.sh" <<'EOF'
set -e
log=/build/$1.log
toolchain=-DCMAKE_TOOLCHAIN_FILE=/src/cmake/$2.cmake
[ "$2" != - ] || toolchain=""
cmake -S /src -B "/build/$1" $toolchain -DSOLINKS_MUSL=ON -DBUILD_TESTING=OFF \
	-DCMAKE_EXE_LINKER_FLAGS="-Wl,-Map=/build/$1/solinks.map" >"$log" 2>&1 &&
	cmake --build "/build/$1" >>"$log" 2>&1 &&
	DESTDIR=/build/$1/stage cmake --install "/build/$1" --strip \
		--prefix /usr >>"$log" 2>&1 || { cat "$log"; exit 1; }
EOF
cat >"$work/all.sh" <<'EOF'
set -e
[ -d /kernels/amd64/modules ] && [ -f /usr/share/doc/musl-dev/copyright ] ||
	{ echo "programs: the root is older than this release"; exit 1; }
mkdir /build
xargs -P "$(nproc)" -L 1 sh /build.sh </targets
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
while read -r target triplet; do
	musl_static "/build/$target.control" /src/release/control.c "$triplet" \
		-Wl,-z,max-page-size=4096
done </controls
while read -r target triplet; do
	musl_static "/build/$target.terminal" /src/release/terminal.c "$triplet"
done </targets
dpkg-query -W -f '${Package} ${Version}\n' cmake gcc-14 'musl-dev:*' |
	sort -u >/build/versions

# What each program is made of, by the packages that hold it: "TARGET
# linked PACKAGE VERSION" for each package of which the linker's map
# names an object it loaded or an archive it took members of, "TARGET tool
# PACKAGE VERSION" for the compiler, the linker and CMake that made it;
# and the copyright file of each package linked, as the package has it.
owner() { # owner FILE: the package that holds FILE, with its version
	package=$(dpkg -S "$(readlink -f "$1")") || exit 1
	dpkg-query -W -f '${Package}:${Architecture} ${Version}\n' "${package%%: *}"
}
while read -r target triplet; do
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
done </targets >/build/parts
mkdir /build/copyright
awk '$2 == "linked" { sub(/:.*/, "", $3); print $3 }' /build/parts | sort -u |
	while read -r package; do
		cp "/usr/share/doc/$package/copyright" "/build/copyright/$package"
	done
EOF
echo "$targets" | awk '{ print $1, $3 }' >"$work/targets"
echo "$targets" | awk '$6 > 4 { print $1, $3 }' >"$work/controls"
mkdir "$work/out"
mmdebstrap --quiet --variant=custom --skip=update,cleanup \
	--setup-hook="tar-in $root /" \
	--customize-hook="tar-in $work/src.tar /" \
	--customize-hook="upload $work/build.sh /build.sh" \
	--customize-hook="upload $work/all.sh /all.sh" \
	--customize-hook="upload $work/targets /targets" \
	--customize-hook="upload $work/controls /controls" \
	--customize-hook='chroot "$1" sh /all.sh' \
	--customize-hook="sync-out /build $work/out" \
	--customize-hook="sync-out /kernels $work/kernels" \
	trixie /dev/null >"$work/log" 2>&1 || {
	cat "$work/log"
	! grep -q '^programs: the root is older' "$work/log" ||
		fail "$root is older than this release, without its kernels, their" \
			"modules or its copyright files: remove it, and the next run makes it anew"
	fail "the programs could not be built"
}
echo "programs: built by $(paste -s -d , "$work/out/versions" | sed 's/,/, /g')"

# prove TARGET MACHINE ALIGN EMULATOR: the checks of one program, on this
# machine, and its suite, whose results it leaves in $work/TARGET.
prove() {
	program=$work/out/$1/stage/usr/bin/solinks
	header=$(readelf -hlW "$program")
	echo "$header" | grep -q "Machine: .*$2" || fail "$name-$1 is not for $2"
	! echo "$header" | grep -q INTERP || fail "$name-$1 has an interpreter"
	[ -z "$(readelf -dW "$program" | grep NEEDED)" ] ||
		fail "$name-$1 needs a shared library"
	size=$(wc -c <"$program")
	[ "$size" -le $limit ] || fail "$name-$1 is $size bytes, over $limit"
	align=$(echo "$header" | awk '$1 == "LOAD" { print $NF }' | sort -u)
	for a in $align; do
		[ $((a)) -ge $(($3 * 1024)) ] ||
			fail "$name-$1 has a segment aligned to $a, not $3 KiB"
	done
	kind=static
	echo "$header" | grep -q 'Type: *DYN' && kind=static-pie
	emulator=$(echo "$4" | tr , ' ')
	[ "$4" != - ] || emulator=""
	SOLINKS_PROGRAM=$program SOLINKS_PROGRAM_EMULATOR=$emulator \
		ctest --test-dir "$tests" -j "$(nproc)" -LE 'loop|strace' \
		-E '^LoadsTheCLibraryAlone$' --timeout 120 \
		--output-junit "$work/$1.xml" >"$work/$1.log" 2>&1 ||
		{ cat "$work/$1.log"; fail "$name-$1 failed its tests under ${emulator:-no emulator}"; }
	grep -oE '<testcase name="[^"]*" [^>]*status="[a-z]*"' "$work/$1.xml" |
		sed 's/ classname.*status=/ /' | sort >"$work/$1"
	echo "programs: $name-$1: $size bytes, sha256 $(sha256sum <"$program" | cut -d ' ' -f 1)," \
		"$kind, aligned to $align," \
		"$(grep -c '"run"' "$work/$1") tests passed and" \
		"$(grep -c '"notrun"' "$work/$1") skipped under ${emulator:-no emulator}"
}
echo "$targets" | while read -r target arch triplet emulator machine align; do
	prove "$target" "$machine" "$align" "$emulator"
	[ "$target" = x86_64 ] || diff "$work/x86_64" "$work/$target" >&2 ||
		fail "$name-$target gave other results than $name-x86_64"
done

# Each program on a kernel of its machine, booted under qemu-system with no
# acceleration, side by side: an initramfs of the machine's busybox, the
# program, its pseudo-terminal, its control where it has one, an ext4
# image whose directories type no entry with the kernel's modules that
# mount it, and release/guest.sh as /init, whose console says what it
# found.
cat >"$work/boot.sh" <<'EOF'
options=$(echo "$3" | tr , ' ')
[ "$3" != - ] || options=""
timeout 300 "qemu-system-$1" -m 512 -nographic -no-reboot -monitor none -nic none \
	$options -kernel "$4" -initrd "$5.cpio" \
	-append "console=$2 quiet loglevel=1 panic=-1" </dev/null >"$5.console" 2>&1
echo $? >"$5.status"
EOF
cases=$(grep -c '^check ' "$work/src/release/guest.sh")
sh "$work/src/release/guest.sh" --image "$work/untyped.img" >/dev/null
echo "$guests" | while read -r target arch kernel qemu console options; do
	guest=$work/guest-$target-$kernel
	mkdir -p "$guest/bin"
	install -m 0755 "$work/kernels/$kernel/busybox" "$guest/bin/"
	install -m 0755 "$work/src/release/guest.sh" "$guest/init"
	install -m 0755 "$work/out/$target/stage/usr/bin/solinks" "$guest/"
	install -m 0755 "$work/out/$target.terminal" "$guest/terminal"
	cp "$work/untyped.img" "$guest/"
	cp -r "$work/kernels/$kernel/modules" "$guest/"
	[ ! -e "$work/out/$target.control" ] ||
		install -m 0755 "$work/out/$target.control" "$guest/control"
	# This machine's busybox (amd64) makes the archive.
	(cd "$guest" && find . | "$work/kernels/amd64/busybox" cpio -o -H newc -R 0:0) \
		>"$guest.cpio" 2>/dev/null
	echo "$qemu" "$console" "$options" "$work/kernels/$kernel/kernel" "$guest"
done | xargs -P "$(nproc)" -L 1 sh "$work/boot.sh"

# said GUEST WHAT: the line of the guest's console that says WHAT.
said() {
	tr -d '\r' <"$1.console" | grep -ao "guest: \($2\).*" | sed 's/^guest: //'
}
echo "$guests" | while read -r target arch kernel rest; do
	guest=$work/guest-$target-$kernel
	program="$name-$target on $kernel"
	case $(cat "$guest.status") in
	0) ;;
	124) cat "$guest.console"; fail "$program did not come back within 300 s" ;;
	*) cat "$guest.console"; fail "$program: qemu-system failed" ;;
	esac
	linux=$(said "$guest" Linux)
	result=$(said "$guest" '[0-9]* passed')
	[ -n "$linux" ] && [ -n "$result" ] && [ -z "$(said "$guest" failed:)" ] || {
		cat "$guest.console"
		fail "$program: $(said "$guest" 'failed:\|stopped:' | paste -s -d ';' | grep . ||
			echo 'no result')"
	}
	[ "$result" = "$cases passed, 0 failed" ] ||
		fail "$program ran $result of the $cases cases"
	echo "programs: $name-$target: $(said "$guest" sha256) on $linux: $result"
	[ -e "$guest/control" ] || continue
	# The control runs on 4 KiB pages, under qemu-user and on such a
	# kernel, and must not on bigger ones: else the guest proves nothing
	# of the pages.
	control=$(said "$guest" control:)
	case $linux in
	*", 4 KiB pages") [ "$control" = "control: exit 0" ] ;;
	*) [ -n "$control" ] && [ "$control" != "control: exit 0" ] ;;
	esac || fail "the control for $target, on $linux: ${control:-not run}"
	echo "programs: the control for $target, linked for 4 KiB pages, on $linux: ${control#control: }"
done
echo "$targets" | while read -r target arch triplet emulator rest; do
	control=$work/out/$target.control
	[ -e "$control" ] || continue
	align=$(readelf -lW "$control" | awk '$1 == "LOAD" { print $NF }' | sort -u)
	[ "$align" = 0x1000 ] || fail "the control for $target is aligned to $align"
	ran=$($(echo "$emulator" | tr , ' ') "$control") ||
		fail "the control for $target does not run under $emulator either"
	echo "programs: the control for $target, aligned to $align, under ${emulator%%,*}: $ran"
done

# The release, whole, in a folder of its own: the programs, the manual
# page, the notices and the bill of materials of what the programs carry,
# SHA256SUMS over them and the tarball, and the signatures where a key is
# named.  It replaces what OUT held, which is then the release alone.
publish=$work/publish
mkdir "$publish"
echo "$targets" | while read -r target rest; do
	install -m 0755 "$work/out/$target/stage/usr/bin/solinks" "$publish/$name-$target"
done
install -m 0644 "$work/out/x86_64/stage/usr/share/man/man1/solinks.1.gz" \
	"$publish/$name-manual.1.gz"
sh "$work/src/release/notices.sh" "$name" "$work/src/LICENSE" "$work/out/parts" \
	"$work/out/copyright" >"$work/notices"
install -m 0644 "$work/notices" "$publish/$name-notices.txt"
echo "programs: notices: $name-notices.txt, sha256 $(sha256sum <"$work/notices" | cut -d ' ' -f 1):" \
	"the licence of solinks and the copyright files of" \
	"$(ls "$work/out/copyright" | paste -s -d ' ') from the build root"
sh "$work/src/release/sbom.sh" "$version" "$source" "$work/out/parts" "$publish" >"$work/sbom"
install -m 0644 "$work/sbom" "$publish/$name.spdx.json"
echo "programs: bill of materials: $name.spdx.json, SPDX 2.3, sha256" \
	"$(sha256sum <"$work/sbom" | cut -d ' ' -f 1): $(grep -c '"fileName"' "$work/sbom") files," \
	"$(grep -c '"SPDXID": "SPDXRef-Package' "$work/sbom") packages," \
	"$(grep -c '"relationshipType"' "$work/sbom") relationships"
[ -z "$tarball" ] || cp "$out/$tarball" "$out/$tarball.sha256" "$publish/"
(cd "$publish" && sha256sum $tarball "$name"-* "$name.spdx.json" >SHA256SUMS)

skipped=""
if [ -n "$key" ]; then
	sh "$work/src/release/sign.sh" sign "$fingerprint" "$publish" SHA256SUMS $tarball
	echo "programs: signed: SHA256SUMS.asc${tarball:+ and $tarball.asc}, by the key" \
		"$fingerprint, each verified by gpgv with solinks-signing-key.pgp"
else
	skipped="programs: skipped: signed: no key named, so the release is unsigned:"
	skipped="$skipped SOLINKS_SIGNING_KEY=FINGERPRINT cmake --workflow --preset programs signs it"
fi

find "$out" -mindepth 1 -delete
mv "$publish"/* "$out/"
echo "programs: $out holds the release alone: $(ls "$out" | paste -s -d ' ')"
echo "programs: $out/SHA256SUMS:"
cat "$out/SHA256SUMS"
[ -z "$skipped" ] || echo "$skipped"
