#!/bin/sh
# SPDX-License-Identifier: ISC
# The release's programs, as "cmake --workflow --preset programs" makes
# them:
#   programs.sh SOURCE OUT VERSION TESTS
# for the machines of release/machines, each proven by the tests built in
# TESTS; docs/releasing.md says what it proves, and how to change it.  It
# runs these stages, each a file of its own:
#   root.sh     the build root, made once and kept
#   build.sh    in a copy of the root (in-root.sh): the programs, their
#               helpers, what they carry
#   prove.sh    each program on this machine, its tests under the root's
#               qemu-user; hardening.sh, its hardening
#   boot.sh     beside each program, in a copy of the root (in-root.sh),
#               on a kernel of its own machine under the root's
#               qemu-system, running guest.sh there
#   notices.sh, record.sh, sbom.sh, sums.sh, sign.sh   the folder of the
#               release
# SOLINKS_MACHINES="NAME..." makes the programs of a few machines alone,
# to try a change: that is not a release, and goes to build/dist/try,
# unsigned.
set -eu
mkdir -p "$2"
src=$(cd "$1" && pwd) out=$(cd "$2" && pwd) version=$3 tests=$4
name=solinks-$version
key=${SOLINKS_SIGNING_KEY:-}
fail() {
	echo "programs: $*" >&2
	exit 1
}

# What this machine needs: the packages of docs/releasing.md, named where
# one is missing, before anything is built.  Every tool that builds or
# proves the programs comes from the root.
machines=$src/release/machines
for tool in mmdebstrap:mmdebstrap mmtarfilter:mmdebstrap newuidmap:uidmap readelf:binutils \
	ctest:cmake; do
	command -v "${tool%:*}" >/dev/null || fail "${tool%:*} is missing: apt-get install ${tool#*:}"
done
[ -x "$tests/tests/solinks_tests" ] ||
	fail "no tests in $tests: apt-get install libgtest-dev, then configure again"

# The machines named, or all: a run that leaves one out is a try.
all=$(awk '$1 == "program" { print $2 }' "$machines" | paste -s -d ' ')
chosen=${SOLINKS_MACHINES:-$all}
for target in $chosen; do
	echo " $all " | grep -q " $target " ||
		fail "SOLINKS_MACHINES names $target, which release/machines has not: $all"
done
try=""
[ "$(echo $chosen | tr ' ' '\n' | sort -u)" = "$(echo $all | tr ' ' '\n' | sort)" ] || {
	try=$(dirname "$out")/try
	key=""
}

work=$(mktemp -d "${TMPDIR:-/tmp}/solinks-programs.XXXXXX")
boots=""
trap '[ -z "$boots" ] || kill -- -"$boots" 2>/dev/null; rm -rf "$work"' EXIT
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
tar -xf "$work/src.tar" -C "$work"

# The table, against what lists the machines beside it in the source, all
# of it before anything is built.
sh "$work/src/release/machines.sh" "$work/src" || exit 1
if [ -n "$try" ]; then
	tarball=""
elif [ -n "$tarball" ]; then
	cmp -s "$work/$name.tar.gz" "$out/$name.tar.gz" ||
		fail "$out holds no $name.tar.gz of this commit: make it first" \
			"(cmake --workflow --preset dist)"
fi

# The stages.
root=$(sh "$work/src/release/root.sh" "$work/src/release/machines" "$work/src/release" \
	"${XDG_CACHE_HOME:-$HOME/.cache}/solinks") || exit 1

# chosen KIND: the rows of release/machines of that kind, for the machines
# chosen, without the kind.
chosen() {
	awk -v kind="$1" -v chosen=" $chosen " '$1 == kind && index(chosen, " " $2 " ") {
		$1 = ""; sub(/^ /, ""); print }' "$work/src/release/machines"
}
chosen program | awk '{ print $1, $3, $6 }' >"$work/targets"
mkdir "$work/out"
suite=$(awk '$1 == "debian" { print $2 }' "$work/src/release/machines")
tar -rf "$work/src.tar" -C "$work" targets
sh "$work/src/release/in-root.sh" "$root" "$suite" "$work/src.tar" \
	'sh /src/release/build.sh </targets' /build "$work/out" \
	>"$work/log" 2>&1 || {
	cat "$work/log"
	fail "the programs could not be built"
}
echo "programs: built by $(cat "$work/out/built")"
chosen program | while read -r target rest; do
	install -m 0755 "$work/out/$target/stage/usr/bin/solinks" "$work/$name-$target"
done

# The root's emulators, each that the table names for the machines
# chosen (a package of the table may hold one no longer); its qemu-user,
# whose programs are static, runs the tests here.
tar -tf "$root" --wildcards './usr/bin/qemu-*' >"$work/emulators"
(chosen program | awk '$4 != "-" { sub(/,.*/, "", $4); print $4, "qemu-user" }'
	chosen kernel | awk '{ print "qemu-system-" $5, $6 }') | sort -u >"$work/emulators.named"
while read -r qemu package; do
	grep -qx "./usr/bin/$qemu" "$work/emulators" ||
		fail "the root has no $qemu, which release/machines takes from $package: that package of Debian $suite holds it not"
done <"$work/emulators.named"
mkdir "$work/tools"
emulators=$(awk '$2 == "qemu-user" { print "./usr/bin/" $1 }' "$work/emulators.named")
[ -z "$emulators" ] || tar -xf "$root" -C "$work/tools" --strip-components=3 $emulators

# Each program on a kernel of its machine, under the root's qemu-system,
# in a copy of the root, side by side with its checks and tests here, in
# a session of their own, which goes if this stops.  Both take every
# core: the tests end in a minute or two, and the boots then have the
# machine; a test takes seconds and a boot under a minute, far inside
# their timeouts (120 s, 600 s) on two cores.
jobs=$(nproc)
mkdir -p "$work/guests/release" "$work/guests/booted"
cp "$work/src/release/boot.sh" "$work/src/release/guest.sh" "$work/guests/release/"
chosen program | while read -r target rest; do
	mkdir "$work/guests/$target"
	cp "$work/$name-$target" "$work/guests/$target/solinks"
	cp "$work/out/$target.terminal" "$work/guests/$target/terminal"
	[ ! -e "$work/out/$target.control" ] || cp "$work/out/$target.control" "$work/guests/$target/control"
done
chosen kernel | awk '{ print $1, $3, $5, $8, $9, $10 }' >"$work/guests/kernels"
tar -cf "$work/guests.tar" -C "$work" guests
mkdir "$work/booted"
setsid sh "$work/src/release/in-root.sh" "$root" "$suite" "$work/guests.tar" \
	"sh /guests/release/guest.sh --image /guests/untyped.img >/dev/null &&
	{ xargs -P $jobs -L 1 sh /guests/release/boot.sh /guests $name </guests/kernels || true; }" \
	/guests/booted "$work/booted" >"$work/boots.log" 2>&1 &
boots=$!
mkdir "$work/results"
first=""
chosen program | while read -r target arch triplet emulator machine align; do
	sh "$work/src/release/prove.sh" "$work/$name-$target" "$target" "$machine" "$align" \
		"$emulator" "$work/tools" "$tests" "$work/results" "$jobs" || exit 1
	sh "$work/src/release/hardening.sh" "$work/$name-$target" "$work/out/$target/solinks.map" || exit 1
	first=${first:-$target}
	diff "$work/results/$first" "$work/results/$target" >&2 ||
		fail "$name-$target gave other results than $name-$first"
done
wait "$boots" || { cat "$work/boots.log"; fail "the guests could not be booted in the root"; }
boots=""
while read -r target kernel rest; do
	guest=$work/booted/$target-$kernel
	[ ! -e "$guest.failed" ] || { cat "$guest.failed"; exit 1; }
	[ -e "$guest.report" ] || fail "$name-$target on $kernel: not booted"
	cat "$guest.report"
done <"$work/guests/kernels"
chosen program | while read -r target arch triplet emulator rest; do
	control=$work/out/$target.control
	[ -e "$control" ] || continue
	align=$(readelf -lW "$control" | awk '$1 == "LOAD" { print $NF }' | sort -u)
	[ "$align" = 0x1000 ] || fail "the control for $target is aligned to $align"
	ran=$($(echo "$work/tools/$emulator" | tr , ' ') "$control") ||
		fail "the control for $target does not run under $emulator either"
	echo "programs: the control for $target, aligned to $align, under the root's ${emulator%%,*}: $ran"
done

# The release, whole, in a folder of its own: the programs, the manual
# page, the notices and the bill of materials of what the programs carry,
# SHA256SUMS over them and the tarball, and the signatures where a key is
# named.  It replaces what OUT held, which is then the release alone.
publish=$work/publish
mkdir "$publish"
mv "$work/$name"-* "$publish/"
install -m 0644 "$work/out/$(head -n 1 "$work/targets" | cut -d ' ' -f 1)/stage/usr/share/man/man1/solinks.1.gz" \
	"$publish/$name-manual.1.gz"
sh "$work/src/release/notices.sh" "$name" "$work/src/LICENSE" "$work/out/parts" \
	"$work/out/copyright" >"$work/notices"
install -m 0644 "$work/notices" "$publish/$name-notices.txt"
echo "programs: notices: $name-notices.txt, sha256 $(sha256sum <"$work/notices" | cut -d ' ' -f 1):" \
	"the licence of solinks and the copyright files of" \
	"$(ls "$work/out/copyright" | paste -s -d ' ') from the build root"
sh "$work/src/release/record.sh" "$version" "$work/out/made-from" "$work/out/installed" \
	"$work/out/kernels/packages" "$publish" >"$work/record"
install -m 0644 "$work/record" "$publish/$name.buildinfo"
echo "programs: record: $name.buildinfo, sha256 $(sha256sum <"$work/record" | cut -d ' ' -f 1):" \
	"$(wc -l <"$work/out/installed") packages of the root, from" \
	"$(sed -n 's/^ \([^ ]*\) \([0-9TZ]*\)$/\1 of \2/p' "$work/record" | paste -s -d , | sed 's/,/, /g')," \
	"by $(sed -n 's/^Build-Tool: //p' "$work/record");" \
	"the $(sort -u "$work/out/kernels/packages" | wc -l) packages of the guests' kernels and busybox"
sh "$work/src/release/sbom.sh" "$version" "$source" "$work/out/parts" "$(cat "$work/out/distro")" \
	"$publish" >"$work/sbom"
install -m 0644 "$work/sbom" "$publish/$name.spdx.json"
echo "programs: bill of materials: $name.spdx.json, SPDX 2.3, sha256" \
	"$(sha256sum <"$work/sbom" | cut -d ' ' -f 1): $(grep -c '"fileName"' "$work/sbom") files," \
	"$(grep -c '"SPDXID": "SPDXRef-Package' "$work/sbom") packages," \
	"$(grep -c '"relationshipType"' "$work/sbom") relationships"
[ -z "$tarball" ] || cp "$out/$tarball" "$out/$tarball.sha256" "$publish/"
sh "$work/src/release/sums.sh" "$publish" "$name" >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" "$publish/"

last=""
if [ -n "$try" ]; then
	last="programs: not a release: the programs of $(cut -d ' ' -f 1 "$work/targets" |
		paste -s -d ' ') alone, unsigned, in $try"
	out=$try
	mkdir -p "$out"
elif [ -n "$key" ]; then
	sh "$work/src/release/sign.sh" sign "$fingerprint" "$publish" SHA256SUMS $tarball
	echo "programs: signed: SHA256SUMS.asc${tarball:+ and $tarball.asc}, by the key" \
		"$fingerprint, each verified by gpgv with solinks-signing-key.pgp"
else
	last="programs: skipped: signed: no key named, so the release is unsigned:"
	last="$last SOLINKS_SIGNING_KEY=FINGERPRINT cmake --workflow --preset programs signs it"
fi

find "$out" -mindepth 1 -delete
mv "$publish"/* "$out/"
[ -n "$try" ] || echo "programs: $out holds the release alone: $(ls "$out" | paste -s -d ' ')"
echo "programs: $out/SHA256SUMS:"
cat "$out/SHA256SUMS"
[ -z "$last" ] || echo "$last"
