#!/bin/sh
# SPDX-License-Identifier: ISC
# The release, as "cmake --workflow --preset dist" makes it:
#   dist.sh SOURCE OUT VERSION NEWS_VERSION
# solinks-VERSION.tar.gz and its .sha256 in OUT, made by git archive from
# the committed tree (.gitattributes names what stays out), the same bytes
# wherever it is made.  Then it is proven as a packager uses it: unpacked
# where the build cannot write, configured outside, built with warnings as
# errors, the whole suite run, installed into a staging folder whose files
# are checked, the installed program run, and the .rpm built.  Only a
# tarball that passed is left in OUT; the work folder goes in any case.
set -eu
src=$1 out=$2 version=$3 news=$4
name=solinks-$version
fail() {
	echo "dist: $*" >&2
	exit 1
}

rm -f "$out/$name.tar.gz" "$out/$name.tar.gz.sha256"
cd "$src"
command -v git >/dev/null || fail "git is missing: apt-get install git"
# git refuses a clone that another user owns, as after "sudo -i" and a cd
# into that user's clone: that is no reason to look for another fault.
top=$(LC_ALL=C git rev-parse --show-toplevel 2>&1) || case $top in
*"dubious ownership"*)
	fail "$src belongs to another user, and git refuses it until it" \
		"is trusted (git config --global --add safe.directory $src)" \
		"or its owner runs the release" ;;
*) top="" ;;
esac
[ "$top" -ef . ] || fail "$src is not a git clone: a release is made from one"
git update-index -q --refresh
git diff-index --quiet HEAD -- ||
	fail "the work tree has uncommitted changes: commit or stash them first"
[ "$news" = "$version" ] ||
	fail "NEWS has no entry for $version at its top: add \"$version (YYYY-MM-DD)\""
# The Debian packaging of this repository follows the release.
if [ -f debian/changelog ]; then
	debian=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' debian/changelog)
	upstream=${debian#*:}
	[ "${upstream%-*}" = "$version" ] || fail "debian/changelog is at" \
		"$debian, project(VERSION) at $version: add an entry (dch -v $version-1)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/solinks-dist.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
tarball=$work/$name.tar.gz
git -c core.autocrlf=false -c tar.umask=0022 archive --format=tar \
	--prefix="$name/" -o "$work/$name.tar" HEAD
gzip -9n "$work/$name.tar"
echo "dist: $name.tar.gz, $(wc -c <"$tarball") bytes, from commit $(git rev-parse --short HEAD)"

tree=$work/$name
tar -xzf "$tarball" -C "$work"
chmod -R a-w "$tree"
snapshot() { (cd "$tree" && find . -printf '%M %s %T@ %p\n' | LC_ALL=C sort); }
snapshot >"$work/before"

# in_tree COMMAND...: COMMAND, with the tree read-only for root too, whom
# its modes do not stop: on a read-only bind mount of its own, in a mount
# namespace that goes with the command.
skipped=""
in_tree() { "$@"; }
if [ "$(id -u)" = 0 ]; then
	if unshare --mount --propagation private mount --bind -o ro "$tree" "$tree" 2>/dev/null; then
		in_tree() {
			unshare --mount --propagation private sh -ec \
				'mount --bind -o ro "$0" "$0"; exec "$@"' "$tree" "$@"
		}
	else
		skipped="$skipped
dist: skipped: the read-only mount of the tree, which root needs and this machine refuses"
	fi
fi

build=$work/build
in_tree cmake -S "$tree" -B "$build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
	>"$work/log" 2>&1 || { cat "$work/log"; fail "the configure failed"; }
in_tree cmake --build "$build" --parallel "$(nproc)" >"$work/log" 2>&1 ||
	{ cat "$work/log"; fail "the build failed"; }
echo "dist: configured and built outside the tree, with warnings as errors"
in_tree ctest --test-dir "$build" --output-on-failure --output-junit tests.xml ||
	fail "the tests failed"

stage=$work/stage
in_tree env DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
expected="./usr
./usr/bin
./usr/bin/solinks
./usr/share
./usr/share/doc
./usr/share/doc/solinks
./usr/share/doc/solinks/LICENSE
./usr/share/doc/solinks/NEWS
./usr/share/man
./usr/share/man/man1
./usr/share/man/man1/solinks.1.gz"
installed=$(cd "$stage" && find . ! -path . | LC_ALL=C sort)
[ "$installed" = "$expected" ] ||
	fail "the install holds$(printf '\n%s' "$installed")$(printf '\n')not$(printf '\n%s' "$expected")"
gzip -dc "$stage/usr/share/man/man1/solinks.1.gz" | grep -q "^\.TH .* \"solinks $version\"" ||
	fail "the manual page does not name solinks $version"
echo "dist: installed with DESTDIR: the expected files, the manual page of $version"

mkdir "$work/run"
(
	cd "$work/run"
	touch libexample.so.1.2.3 notes.txt
	"$stage/usr/bin/solinks" -m
	[ "$(readlink libexample.so.1)" = libexample.so.1.2.3 ]
	"$stage/usr/bin/solinks" -r
	[ "$(ls)" = "$(printf 'libexample.so.1.2.3\nnotes.txt')" ]
) || fail "the installed program did not make and remove the link"
echo "dist: the installed program made a link and removed it"

if command -v rpmbuild >/dev/null && command -v file >/dev/null; then
	in_tree cmake --build "$build" --target package >"$work/log" 2>&1 ||
		{ cat "$work/log"; fail "the .rpm failed"; }
	echo "dist: the .rpm built from it: $(cd "$build/package" && sha256sum *.rpm)"
else
	skipped="$skipped
dist: skipped: the .rpm, for lack of rpmbuild or file: apt-get install rpm file"
fi

snapshot | diff "$work/before" - >&2 || fail "the build wrote into the unpacked tree"
echo "dist: nothing was written into the unpacked tree"

mv "$tarball" "$out/"
(cd "$out" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
echo "dist: $out/$name.tar.gz"
echo "dist: $out/$name.tar.gz.sha256: $(cut -d ' ' -f 1 "$out/$name.tar.gz.sha256")"
[ -z "$skipped" ] || echo "${skipped#?}"
