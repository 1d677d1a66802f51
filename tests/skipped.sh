#!/bin/sh
# SPDX-License-Identifier: ISC
# Run by ctest after the tests: names each test that skipped, with the
# reason it gave, which ctest's own lines leave out.  $1 is the JUnit report
# that the test presets have ctest write (ctest --output-junit); a run
# without one says nothing more.  A skipped test's output holds a line
# ending in ": Skipped", and the reason on the line after it.
[ -f "$1" ] || exit 0
awk '/<testcase / { match($0, /name="[^"]*"/); test = substr($0, RSTART + 6, RLENGTH - 7) }
     /<skipped / { skipped = 1 }
     /<\/testcase>/ { skipped = 0 }
     reason { gsub(/&lt;/, "<"); gsub(/&gt;/, ">"); gsub(/&quot;/, "\"")
              gsub(/&apos;/, "'\''"); gsub(/&amp;/, "\\&")
              print "skipped: " test ": " $0; reason = 0 }
     skipped && /: Skipped$/ { reason = 1 }' "$1"
exit 0
