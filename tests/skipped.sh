#!/bin/sh
# SPDX-License-Identifier: ISC
# Run by ctest after the tests: names each test that skipped, with the
# reason it gave, which ctest's own lines leave out.
#   skipped.sh JUNIT TEMPORARY
# JUNIT is the report that the test presets have ctest write (ctest
# --output-junit, CTest 3.21 and later), removed before each run.  Without
# it, as from an older CTest, the log of the run, which ctest is still
# writing in its TEMPORARY folder (as LastTest.log.tmp, or with a suffix).
# A skipped test's output holds a line ending in ": Skipped", and the
# reason on the line after it.
xml=1 report=$1
if [ ! -f "$report" ]; then
	xml=0 report=$(ls -t "$2"/LastTest.log.tmp* 2>/dev/null | head -n 1)
	[ -n "$report" ] || exit 0
fi
awk -v xml="$xml" '
     /<testcase / { match($0, /name="[^"]*"/); test = substr($0, RSTART + 6, RLENGTH - 7) }
     !xml && /^[0-9]+\/[0-9]+ Test: / { test = $3 }
     /<skipped / { skipped = 1 }
     /<\/testcase>/ { skipped = 0 }
     reason && xml { gsub(/&lt;/, "<"); gsub(/&gt;/, ">"); gsub(/&quot;/, "\"")
                     gsub(/&apos;/, "'\''"); gsub(/&amp;/, "\\&") }
     reason { print "skipped: " test ": " $0; reason = 0 }
     (skipped || !xml) && /: Skipped$/ { reason = 1 }' "$report"
exit 0
