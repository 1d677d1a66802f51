#!/bin/sh
# SPDX-License-Identifier: ISC
# The release's programs, as "cmake --workflow --preset programs" makes
# them:
#   programs.sh SOURCE OUT VERSION
# for the machines of release/machines, each proven by the suite built in
# the root; docs/releasing.md says what it proves, and how to change it.  It
# runs these stages, each a file of its own:
#   root.sh     the build root, made once and kept
#   build.sh    in a copy of the root (in-root.sh): the programs, their
#               helpers, what they carry, the suite that proves them
#   files.sh    the programs, the manual page and the notices (notices.sh)
#               in the folder, as the rebuild makes them too
#   proofs.sh   in a copy of the root (in-root.sh): prove.sh for each
#               program, its tests under the root's qemu-user;
#               hardening.sh, its hardening; its control
#   boots.sh    beside the proofs, in a copy of the root (in-root.sh):
#               boot.sh for each program on each kernel of its own
#               machine under the root's qemu-system, running guest.sh
#   record.sh, files.sh sealed (sbom.sh, sums.sh), sign.sh   the rest of
#               the folder
# Each writes the lines of the report through report.sh.
# SOLINKS_MACHINES="NAME..." makes the programs of a few machines alone,
# to try a change: that is not a release, and goes to build/dist/try,
# unsigned.
set -eu
export SOLINKS_REPORT=programs
here=$(dirname "$0")
. "$here/report.sh"
. "$here/table.sh"
[ $# = 3 ] || { echo "usage: programs.sh SOURCE OUT VERSION" >&2; exit 2; }
mkdir -p "$2"
src=$(cd "$1" && pwd) out=$(cd "$2" && pwd) version=$3
name=solinks-$version
key=${SOLINKS_SIGNING_KEY:-}

# What this machine needs: the packages of docs/releasing.md, named where
# one is missing, before anything is built.  Every tool that builds or
# proves the programs comes from the root.
machines=$src/release/machines
needs "" mmdebstrap:mmdebstrap mmtarfilter:mmdebstrap newuidmap:uidmap

# The machines named, or all: a run that leaves one out is a try.
all=$(awk '$1 == "program" { print $2 }' "$machines" | paste -s -d ' ')
chosen=${SOLINKS_MACHINES:-$all}
for target in $chosen; do
	echo " $all " | grep -q " $target " ||
		refuse "SOLINKS_MACHINES names $target, which release/machines has not: $all"
done
try=""
[ "$(echo $chosen | tr ' ' '\n' | sort -u)" = "$(echo $all | tr ' ' '\n' | sort)" ] || {
	try=$(dirname "$out")/try
	key=""
}

work=$(mktemp -d "${TMPDIR:-/tmp}/solinks-programs.XXXXXX")
boots="" proofs=""
trap '[ -z "$boots" ] || kill -- -"$boots" 2>/dev/null; [ -z "$proofs" ] || kill -- -"$proofs" 2>/dev/null
	rm -rf "$work"' EXIT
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
	sh "$src/release/tarball.sh" "$name" "$work"
	tar -xzf "$work/$name.tar.gz" -C "$work"
	mv "$work/$name" "$work/src"
	tarball=$name.tar.gz source=$work/$name.tar.gz
else
	source=$(cd .. && pwd)/$name.tar.gz
	[ -f "$source" ] || refuse "$source is missing: the programs of an unpacked" \
		"tarball are made beside the tarball, which their bill of materials names"
	mkdir "$work/unpacked"
	tar -xzf "$source" -C "$work/unpacked"
	diff -r -x build "$work/unpacked/$name" . >/dev/null ||
		refuse "$src holds other files than $source"
	rm -rf "$work/unpacked"
	mkdir "$work/src"
	tar -cf - --exclude=./build . | tar -xf - -C "$work/src"
	tarball=""
fi

# The table, against what lists the machines beside it in the source, all
# of it before anything is built.
sh "$work/src/release/machines.sh" "$work/src" || exit 1
if [ -n "$try" ]; then
	tarball=""
elif [ -n "$tarball" ]; then
	cmp -s "$work/$name.tar.gz" "$out/$name.tar.gz" ||
		refuse "$out holds no $name.tar.gz of this commit: make it first" \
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
targets "$work/src/release/machines" "$chosen" >"$work/targets"
mkdir "$work/out"
suite=$(suite "$work/src/release/machines")
tar -cf "$work/src.tar" -C "$work" src targets
sh "$work/src/release/in-root.sh" "$root" "$suite" "$work/src.tar" \
	/src/release/build.sh /build "$work/out" \
	>"$work/log" 2>&1 || {
	cat "$work/log"
	refuse "the programs could not be built"
}
say "built by $(cat "$work/out/built")"
# The release, whole, in a folder of its own: the programs, the manual
# page and the notices first, which the proofs take from there.
publish=$work/publish
mkdir "$publish"
sh "$work/src/release/files.sh" made "$work/out" "$work/src/LICENSE" "$publish" "$name"

# The root's emulators, each that the table names for the machines
# chosen (a package of the table may hold one no longer).
tar -tf "$root" --wildcards './usr/bin/qemu-*' >"$work/emulators"
(chosen program | awk '$4 != "-" { sub(/,.*/, "", $4); print $4, "qemu-user" }'
	chosen kernel | awk '{ print "qemu-system-" $5, $6 }') | sort -u >"$work/emulators.named"
while read -r qemu package; do
	grep -qx "./usr/bin/$qemu" "$work/emulators" ||
		refuse "the root has no $qemu, which release/machines takes from $package: that package of Debian $suite holds it not"
done <"$work/emulators.named"

# Each program on a kernel of its machine, under the root's qemu-system,
# in a copy of the root, side by side with its checks and tests in
# another (release/proofs.sh), each in a session of its own, which goes
# if this stops.  Both take every core: the tests end in a minute or
# two, and the boots then have the machine; a test takes seconds and a
# boot under a minute, far inside their timeouts (120 s, 600 s) on two
# cores.
mkdir -p "$work/guests/release" "$work/guests/booted"
cp "$work/src/release/boots.sh" "$work/src/release/boot.sh" "$work/src/release/guest.sh" \
	"$work/src/release/report.sh" "$work/guests/release/"
chosen program | while read -r target rest; do
	mkdir "$work/guests/$target"
	cp "$publish/$name-$target" "$work/guests/$target/solinks"
	cp "$work/out/$target.terminal" "$work/guests/$target/terminal"
	[ ! -e "$work/out/$target.control" ] || cp "$work/out/$target.control" "$work/guests/$target/control"
done
chosen kernel | awk -v name="$name" '{ print name, $1, $3, $5, $8, $9, $10 }' >"$work/guests/boots"
tar -cf "$work/guests.tar" -C "$work" guests
mkdir "$work/booted"
setsid sh "$work/src/release/in-root.sh" "$root" "$suite" "$work/guests.tar" \
	/guests/release/boots.sh /guests/booted "$work/booted" >"$work/boots.log" 2>&1 &
boots=$!
mkdir -p "$work/proofs/proved"
chosen program | while read -r target _ _ emulator machine align; do
	mkdir "$work/proofs/$target"
	cp "$publish/$name-$target" "$work/out/$target/solinks.map" "$work/proofs/$target/"
	[ ! -e "$work/out/$target.control" ] || cp "$work/out/$target.control" "$work/proofs/$target/control"
	echo "$name $target $machine $align $emulator"
done >"$work/proofs/programs"
tar -cf "$work/proofs.tar" --transform 's,^out/suite,build/suite,' -C "$work" src proofs out/suite
mkdir "$work/proved"
setsid sh "$work/src/release/in-root.sh" "$root" "$suite" "$work/proofs.tar" \
	/src/release/proofs.sh /proofs/proved "$work/proved" >"$work/proofs.log" 2>&1 &
proofs=$!
wait "$proofs" || { cat "$work/proofs.log"; refuse "the programs could not be proven in the root"; }
proofs=""
[ ! -e "$work/proved/failed" ] || { cat "$work/proved/failed" >&2; exit 1; }
cat "$work/proved/report"
wait "$boots" || { cat "$work/boots.log"; refuse "the guests could not be booted in the root"; }
boots=""
while read -r _ target kernel rest; do
	guest=$work/booted/$target-$kernel
	[ ! -e "$guest.failed" ] || { cat "$guest.failed"; exit 1; }
	[ -e "$guest.report" ] || refuse "$name-$target on $kernel: not booted"
	cat "$guest.report"
done <"$work/guests/boots"

# The rest of the folder: the record and the bill of materials of what
# the programs carry, SHA256SUMS over them and the tarball, and the
# signatures where a key is named.  It replaces what OUT held, which is
# then the release alone.
say "notices: $name-notices.txt, sha256 $(sha256sum <"$publish/$name-notices.txt" | cut -d ' ' -f 1):" \
	"the licence of solinks and the copyright files of" \
	"$(ls "$work/out/copyright" | paste -s -d ' ') from the build root"
sh "$work/src/release/record.sh" "$version" "$work/out/made-from" "$work/out/installed" \
	"$work/out/kernels/packages" "$publish" >"$work/record"
install -m 0644 "$work/record" "$publish/$name.buildinfo"
say "record: $name.buildinfo, sha256 $(sha256sum <"$work/record" | cut -d ' ' -f 1):" \
	"$(wc -l <"$work/out/installed") packages of the root, from" \
	"$(sed -n 's/^ \([^ ]*\) \([0-9TZ]*\)$/\1 of \2/p' "$work/record" | paste -s -d , | sed 's/,/, /g')," \
	"by $(sed -n 's/^Build-Tool: //p' "$work/record");" \
	"the $(sort -u "$work/out/kernels/packages" | wc -l) packages of the guests' kernels and busybox"
sh "$work/src/release/files.sh" sealed "$version" "$source" "${tarball:+with}" "$work/out" "$publish" "$name"
sbom=$publish/$name.spdx.json
say "bill of materials: $name.spdx.json, SPDX 2.3, sha256" \
	"$(sha256sum <"$sbom" | cut -d ' ' -f 1): $(grep -c '"fileName"' "$sbom") files," \
	"$(grep -c '"SPDXID": "SPDXRef-Package' "$sbom") packages," \
	"$(grep -c '"relationshipType"' "$sbom") relationships"
[ -z "$tarball" ] || cp "$out/$tarball.sha256" "$publish/"

if [ -n "$try" ]; then
	out=$try
	mkdir -p "$out"
elif [ -n "$key" ]; then
	sh "$work/src/release/sign.sh" sign "$fingerprint" "$publish" SHA256SUMS $tarball
	say "signed: SHA256SUMS.asc${tarball:+ and $tarball.asc}, by the key" \
		"$fingerprint, each verified by gpgv with solinks-signing-key.pgp"
fi

find "$out" -mindepth 1 -delete
mv "$publish"/* "$out/"
[ -n "$try" ] || say "$out holds the release alone: $(ls "$out" | paste -s -d ' ')"
say "$out/SHA256SUMS:"
cat "$out/SHA256SUMS"
if [ -n "$try" ]; then
	say "not a release: the programs of $(cut -d ' ' -f 1 "$work/targets" | paste -s -d ' ')" \
		"alone, unsigned, in $try"
elif [ -z "$key" ]; then
	skip "signed: no key named, so the release is unsigned:" \
		"SOLINKS_SIGNING_KEY=FINGERPRINT cmake --workflow --preset programs signs it"
fi
