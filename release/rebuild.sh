#!/bin/sh
# SPDX-License-Identifier: ISC
# A downloaded release, rebuilt from its own tarball in the root its
# record names, and compared file by file:
#   rebuild.sh [FOLDER]
# in FOLDER (the working directory where none is named), which holds the
# release as downloaded: the tarball, SHA256SUMS, the record
# (solinks-VERSION.buildinfo) and the files they name.  SHA256SUMS must
# hold, and with SOLINKS_KEYRING=FILE, SHA256SUMS.asc must verify with
# that key.  The archive must serve every package of the record at its
# version, or nothing is built; SOLINKS_SOURCES=FILE, a sources.list,
# names another archive than the record's (Debian's snapshot archive of
# the record's date).  Then the programs, the manual page, the notices
# and the bill of materials are built as the release built them and each
# is compared with the downloaded one.  Where all are the same bytes and
# SOLINKS_SIGNING_KEY names a key of GnuPG's, it signs SHA256SUMS in
# FOLDER as the rebuilder (release/sign.sh attest).  Each line of its
# report begins with "rebuild: ".
set -eu
[ $# -le 1 ] || { echo "usage: rebuild.sh [FOLDER]" >&2; exit 2; }
folder=$(cd "${1:-.}" && pwd)
key=${SOLINKS_SIGNING_KEY:-} keyring=${SOLINKS_KEYRING:-} sources=${SOLINKS_SOURCES:-}
export SOLINKS_REPORT=rebuild
fail() {
	echo "rebuild: $*" >&2
	exit 1
}
for tool in mmdebstrap:mmdebstrap mmtarfilter:mmdebstrap apt-get:apt gpgv:gpgv; do
	command -v "${tool%:*}" >/dev/null || fail "${tool%:*} is missing: apt-get install ${tool#*:}"
done
[ -z "$keyring" ] || keyring=$(cd "$(dirname "$keyring")" && pwd)/$(basename "$keyring")
[ -z "$sources" ] || sources=$(cd "$(dirname "$sources")" && pwd)/$(basename "$sources")

# The folder, as downloaded: one tarball, and every file SHA256SUMS names,
# each as it says; its signature, where a key is given.
cd "$folder"
set -- solinks-*.tar.gz
[ $# = 1 ] && [ -f "$1" ] || fail "$folder holds no release tarball, or more than one: $*"
tarball=$1 name=${1%.tar.gz}
version=${name#solinks-}
[ -f SHA256SUMS ] || fail "$folder has no SHA256SUMS"
sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1 ||
	fail "SHA256SUMS does not match the files: $(sha256sum --quiet -c SHA256SUMS 2>&1 | paste -s -d ';')"
grep -q " $tarball\$" SHA256SUMS && grep -q " $name.buildinfo\$" SHA256SUMS ||
	fail "SHA256SUMS names no $tarball or no $name.buildinfo"
echo "rebuild: $folder: SHA256SUMS holds for its $(wc -l <SHA256SUMS) files"
if [ -n "$keyring" ]; then
	gpgv --keyring "$keyring" SHA256SUMS.asc SHA256SUMS 2>/dev/null ||
		fail "SHA256SUMS.asc does not verify with $keyring"
	echo "rebuild: SHA256SUMS.asc verifies with $keyring"
fi
[ -z "$key" ] || {
	work=$(mktemp -d "${TMPDIR:-/tmp}/solinks-rebuild.XXXXXX")
	fingerprint=$(sh "$(dirname "$0")/sign.sh" check "$key" "$work") || { rm -rf "$work"; exit 1; }
	rm -rf "$work"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/solinks-rebuild.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
tar -xzf "$tarball" -C "$work"
mv "$work/$name" "$work/src"
record=$folder/$name.buildinfo
machines=$work/src/release/machines
# field NAME: the lines of the record's field NAME, without their space.
field() {
	awk -v name="$1:" '/^[^ ]/ { here = $1 == name; next } here { sub(/^ /, ""); print }' "$record"
}
field Installed-Build-Depends | sed 's/ (= \(.*\)),*$/ \1/' >"$work/recorded"
[ -s "$work/recorded" ] || fail "$record names no package"
[ -n "$sources" ] || { field Build-Archive >"$work/sources.list" && sources=$work/sources.list; }

# The archive, by its package lists alone: every package of the record at
# its version, before anything is built.
apt=$work/apt
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
arches=$(awk '$1 == "program" { printf "%s%s", (n++ ? "," : ""), $3 }' "$machines")
apt-get -q -o Dir::Etc::SourceList="$sources" -o Dir::Etc::SourceParts=- \
	-o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Dir::State::status=/dev/null \
	-o APT::Architectures="$arches" -o Acquire::Languages=none \
	-o Acquire::Check-Valid-Until=false -o Debug::NoLocking=1 update >"$work/log" 2>&1 ||
	{ cat "$work/log" >&2; fail "the archive of $sources cannot be read"; }
for list in "$apt/lists/"*_Packages*; do
	/usr/lib/apt/apt-helper cat-file "$list"
done | awk '
	/^Package: / { if (p != "") print p ":" a, v; p = $2 }
	/^Architecture: / { a = $2 } /^Version: / { v = $2 }
	END { if (p != "") print p ":" a, v }' | LC_ALL=C sort -u >"$work/served"
missing=$(LC_ALL=C sort -u "$work/recorded" | LC_ALL=C comm -23 - "$work/served")
if [ -n "$missing" ]; then
	echo "$missing" | while read -r package version; do
		has=$(awk -v p="$package" '$1 == p { print $2 }' "$work/served" | paste -s -d ' ')
		echo "rebuild: the archive does not serve $package $version, but ${has:-none}" >&2
	done
	fail "$(echo "$missing" | wc -l) packages of $name.buildinfo are not in the archive of" \
		"$sources, and nothing was built: name another with SOLINKS_SOURCES"
fi
echo "rebuild: the archive of $sources serves the $(wc -l <"$work/recorded") packages of $name.buildinfo"

# The root, from the record; the programs, built in it as the release
# built them, from the tarball; every package of the root as recorded.
awk '{ sub(/:all$/, "", $1); print $1 "=" $2 }' "$work/recorded" >"$work/pinned"
root=$(sh "$work/src/release/root.sh" "$machines" "$work/src/release" \
	"${XDG_CACHE_HOME:-$HOME/.cache}/solinks" "$work/pinned" "$sources" 2>&1 >"$work/root") ||
	{ echo "$root" | sed 's/^programs: /rebuild: /' >&2; exit 1; }
[ -z "$root" ] || echo "$root" | sed 's/^programs: /rebuild: /'
root=$(cat "$work/root")
tar -cf "$work/src.tar" -C "$work" src
awk '$1 == "program" { print $2, $4, $7 }' "$machines" >"$work/targets"
suite=$(awk '$1 == "debian" { print $2 }' "$machines")
mkdir "$work/out"
sh "$work/src/release/in-root.sh" "$root" "$suite" "$work/src.tar" "$work/targets" "$work/out" \
	>"$work/log" 2>&1 || { cat "$work/log" >&2; fail "the programs could not be built"; }
LC_ALL=C sort -u "$work/recorded" | diff - "$work/out/installed" >&2 ||
	fail "the root is not the one $name.buildinfo records"
echo "rebuild: built by $(cat "$work/out/built"), in a root of the $(wc -l <"$work/out/installed") packages recorded"

# The release's files, made again as the release made them, each compared
# with the downloaded one; the record is the downloaded one.
rebuilt=$work/rebuilt
mkdir "$rebuilt"
while read -r target rest; do
	install -m 0755 "$work/out/$target/stage/usr/bin/solinks" "$rebuilt/$name-$target"
done <"$work/targets"
install -m 0644 "$work/out/$(head -n 1 "$work/targets" | cut -d ' ' -f 1)/stage/usr/share/man/man1/solinks.1.gz" \
	"$rebuilt/$name-manual.1.gz"
sh "$work/src/release/notices.sh" "$name" "$work/src/LICENSE" "$work/out/parts" \
	"$work/out/copyright" >"$rebuilt/$name-notices.txt"
cp "$record" "$rebuilt/"
sh "$work/src/release/sbom.sh" "$version" "$folder/$tarball" "$work/out/parts" \
	"$(cat "$work/out/distro")" "$rebuilt" >"$work/sbom"
mv "$work/sbom" "$rebuilt/$name.spdx.json"
differ=0
for file in $(awk '{ print $2 }' SHA256SUMS); do
	[ "$file" != "$tarball" ] && [ "$file" != "$name.buildinfo" ] || continue
	if [ ! -e "$rebuilt/$file" ]; then
		echo "rebuild: $file: not made by the tarball" >&2
		differ=$((differ + 1))
	elif cmp -s "$file" "$rebuilt/$file"; then
		echo "rebuild: $file: the same bytes, sha256 $(sha256sum <"$file" | cut -d ' ' -f 1)"
	else
		echo "rebuild: $file: differs from the rebuilt one, sha256 $(sha256sum <"$rebuilt/$file" | cut -d ' ' -f 1)" >&2
		if command -v diffoscope >/dev/null; then
			diffoscope --no-progress --text - "$file" "$rebuilt/$file" 2>&1 | head -n 40 >&2 || true
		fi
		differ=$((differ + 1))
	fi
done
[ $differ = 0 ] || fail "$differ files of $name differ from what its tarball builds: nothing attested"
echo "rebuild: $name: every file that SHA256SUMS names is what its tarball builds"

if [ -n "$key" ]; then
	sh "$work/src/release/sign.sh" attest "$fingerprint" "$folder"
	echo "rebuild: attested: SHA256SUMS.$fingerprint.asc, by the key $fingerprint, verified by gpgv with $fingerprint.pgp"
else
	echo "rebuild: skipped: attested: no key named: SOLINKS_SIGNING_KEY=FINGERPRINT signs SHA256SUMS as this rebuilder"
fi
