#!/bin/sh
# SPDX-License-Identifier: ISC
# Show solinks at work on a small directory of its own, never on yours.
set -eu
solinks=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

touch libexample.so.1.2.3 libfoo.so.2.0 libfoo.so libbar.a notes.txt
ln -s notes.txt README

show() {
	printf '\n$ %s\n' "$*"
	"$@"
}
show ls -go --time-style=+ .
show "$solinks" -m
show ls -go --time-style=+ .
show "$solinks" -r
show ls -go --time-style=+ .
