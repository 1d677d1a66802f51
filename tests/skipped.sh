#!/bin/sh
# SPDX-License-Identifier: ISC
# Run by ctest after the tests: names each test that skipped, with the
# reason it gave, which ctest's own lines leave out.  $1 is the build
# folder.  ctest gives its log the final name only after this has run.
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log.tmp" ] && log="$log.tmp"
awk '/^[0-9]+\/[0-9]+ Testing: / { test = $3 }
     reason { print "skipped: " test ": " $0; reason = 0 }
     /: Skipped$/ { reason = 1 }' "$log" 2>/dev/null
