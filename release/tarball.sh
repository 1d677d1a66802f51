#!/bin/sh
# SPDX-License-Identifier: ISC
# The release tarball, as release/dist.sh makes it and release/programs.sh
# makes it again to check it:
#   tarball.sh NAME FOLDER
# FOLDER/NAME.tar.gz, made by git archive from the commit checked out in
# the clone of the working directory, under NAME/, without what
# .gitattributes leaves out: every mode from git's alone (tar.umask),
# no line's end changed (core.autocrlf), and gzip with no name or time,
# so that it is the same bytes wherever and whenever it is made.  A work
# tree with changes not committed is refused: the tarball would not hold
# what was tried.
set -eu
[ $# = 2 ] || { echo "usage: tarball.sh NAME FOLDER" >&2; exit 2; }
. "$(dirname "$0")/report.sh"
git update-index -q --refresh
git diff-index --quiet HEAD -- ||
	refuse "the work tree has uncommitted changes: commit or stash them first"
git -c core.autocrlf=false -c tar.umask=0022 archive --format=tar \
	--prefix="$1/" -o "$2/$1.tar" HEAD
gzip -9n "$2/$1.tar"
