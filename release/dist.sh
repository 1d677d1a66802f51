#!/bin/sh
# SPDX-License-Identifier: ISC
# The release, as "cmake --workflow --preset dist" makes it:
#   dist.sh SOURCE OUT VERSION NEWS_VERSION
# solinks-VERSION.tar.gz and its .sha256 in OUT, made by git archive from
# the committed tree (.gitattributes names what stays out), the same bytes
# wherever it is made, and never of a work tree with changes not
# committed (release/tarball.sh).  Then it is proven as a packager uses it: unpacked
# where the build cannot write, configured outside, built with warnings as
# errors, the whole suite run, installed into a staging folder whose files
# are checked, the installed program run, and the .rpm built.  Only a
# tarball that passed is left in OUT; the work folder goes in any case.
# Each proof says so in a line "dist: PROOF: ..." with what only that
# proof saw, and a proof it could not make in a line "dist: skipped:
# PROOF: ...", so that a check of the report finds one that went missing
# (release/report.sh).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export SOLINKS_REPORT=dist
. "$here/report.sh"
[ $# = 4 ] && [ -n "$2" ] || { echo "usage: dist.sh SOURCE OUT VERSION NEWS_VERSION" >&2; exit 2; }
src=$1 out=$2 version=$3 news=$4
name=solinks-$version

case $out in
/*) ;;
*) out=$PWD/$out ;;
esac
cd "$src"
needs "" git:git
# git refuses a clone that another user owns, as after "sudo -i" and a cd
# into that user's clone: that is no reason to look for another fault.
top=$(LC_ALL=C git rev-parse --show-toplevel 2>&1) || case $top in
*"dubious ownership"*)
	refuse "$src belongs to another user, and git refuses it until it" \
		"is trusted (git config --global --add safe.directory $src)" \
		"or its owner runs the release" ;;
*) top="" ;;
esac
[ "$top" -ef . ] || refuse "$src is not a git clone: a release is made from one"
[ "$news" = "$version" ] ||
	refuse "NEWS has no entry for $version at its top: add \"$version (YYYY-MM-DD)\""
# The Debian packaging of this repository follows the release.
if [ -f debian/changelog ]; then
	debian=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' debian/changelog)
	upstream=${debian#*:}
	[ "${upstream%-*}" = "$version" ] || refuse "debian/changelog is at" \
		"$debian, project(VERSION) at $version: add an entry (dch -v $version-1)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/solinks-dist.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
tarball=$work/$name.tar.gz
sh "$here/tarball.sh" "$name" "$work"
say "$name.tar.gz, $(wc -c <"$tarball") bytes, from commit $(git rev-parse --short HEAD)"

tree=$work/$name
tar -xzf "$tarball" -C "$work"
chmod -R a-w "$tree"
# snapshot: every entry of the tree with its mode, size and time, as the
# tarball gives them wherever it is unpacked and made read-only (a
# folder's size is the file system's).
snapshot() {
	(cd "$tree" && find . \( -type d -printf '%M %T@ %p\n' \) -o -printf '%M %s %T@ %p\n' |
		LC_ALL=C sort)
}
snapshot >"$work/before"

# in_tree COMMAND...: COMMAND, with the tree read-only for root too, whom
# its modes do not stop (release/read-only.sh).
skipped=""
in_tree() { "$@"; }
if [ "$(id -u)" = 0 ]; then
	if unshare --mount --propagation private mount --bind -o ro "$tree" "$tree" 2>/dev/null; then
		in_tree() { sh "$here/read-only.sh" "$tree" "$@"; }
	else
		skipped="$skipped
read-only: the read-only mount of the tree, which root needs and this machine refuses"
	fi
fi
if [ "$(id -u)" != 0 ] || [ -z "$skipped" ]; then
	! in_tree touch "$tree/written" 2>/dev/null ||
		refuse "the unpacked tree is writable to the build"
	say "read-only: a write into the unpacked tree was refused to the build"
fi

build=$work/build
in_tree cmake -S "$tree" -B "$build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
	>"$work/log" 2>&1 || { cat "$work/log"; refuse "the configure failed"; }
in_tree cmake --build "$build" --parallel "$(nproc)" >"$work/log" 2>&1 ||
	{ cat "$work/log"; refuse "the build failed"; }
say "warnings as errors: configured outside the tree with" \
	"CMAKE_COMPILE_WARNING_AS_ERROR=$(sed -n \
		's/^CMAKE_COMPILE_WARNING_AS_ERROR:[A-Z]*=//p' "$build/CMakeCache.txt"), and built"
in_tree ctest --test-dir "$build" --output-on-failure --output-junit tests.xml ||
	refuse "the tests failed"
suite=$(tr '\n' ' ' 2>/dev/null <"$build/tests.xml" | grep -o '<testsuite [^>]*') || true
count() { echo "$suite" | sed -n "s/.*[[:space:]]$1=\"\([0-9]*\)\".*/\1/p"; }
say "suite: $(count tests) tests from the tarball, $(count failures) failed," \
	"$(count skipped) skipped"

stage=$work/stage
in_tree env DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
expected=$(sh "$here/installed.sh" files)
installed=$(cd "$stage" && find . ! -path . | LC_ALL=C sort)
listed=$(echo "$installed" | sha256sum | cut -d ' ' -f 1)
[ "$installed" = "$expected" ] ||
	refuse "the install holds$(printf '\n%s' "$installed")$(printf '\n')not$(printf '\n%s' "$expected")"
manual=$(gzip -dc "$stage/usr/share/man/man1/solinks.1.gz" | grep '^\.TH ')
case $manual in
*"\"solinks $version\""*) ;;
*) refuse "the manual page does not name solinks $version" ;;
esac
say "install: with DESTDIR, the $(echo "$installed" | wc -l) files and" \
	"folders expected, listed with sha256 $listed, the manual page's $manual"

sh "$here/installed.sh" program "$stage/usr/bin/solinks"

if command -v rpmbuild >/dev/null && command -v file >/dev/null; then
	in_tree cmake --build "$build" --target package >"$work/log" 2>&1 ||
		{ cat "$work/log"; refuse "the .rpm failed"; }
	say "rpm: built from it: $(cd "$build/package" && sha256sum *.rpm)"
else
	skipped="$skipped
rpm: for lack of rpmbuild or file: apt-get install rpm file"
fi

snapshot >"$work/after"
diff "$work/before" "$work/after" >&2 || refuse "the build wrote into the unpacked tree"
say "untouched: nothing was written into the unpacked tree: after the build," \
	"$(wc -l <"$work/after") entries as unpacked, listed with sha256" \
	"$(sha256sum <"$work/after" | cut -d ' ' -f 1)"

# OUT holds one release alone, and keeps the one before until this one
# has passed.
rm -rf "$out"
mkdir -p "$out"
mv "$tarball" "$out/"
(cd "$out" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
say "$out/$name.tar.gz"
say "$out/$name.tar.gz.sha256: $(cut -d ' ' -f 1 "$out/$name.tar.gz.sha256")"
[ -z "$skipped" ] || printf '%s\n' "${skipped#?}" | while IFS= read -r proof; do
	skip "$proof"
done
