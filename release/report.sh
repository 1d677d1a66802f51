# SPDX-License-Identifier: ISC
# The lines of the release's report, sourced by each script of release/
# that says one:
#   . "$(dirname "$0")/report.sh"
# Each line begins with the name of the report and ": ", from
# SOLINKS_REPORT: dist, programs or rebuild, which release/dist.sh,
# release/programs.sh and release/rebuild.sh set for every stage they
# run; programs where it is unset, for a stage of the programs run alone.
# So a stage's lines belong to whichever report runs it, and no script
# rewrites another's.
#   say TEXT...         a line of the report, on standard output
#   skip TEXT...        a proof that could not be made, "skipped: TEXT"
#   tell TEXT...        a line on standard error, such as what a refusal
#                       follows
#   refuse TEXT...      the one line that says why it stops, on standard
#                       error; exits 1
#   printable [TEXT...] TEXT, or its input line by line, each byte that is
#                       not printable as "?": how a name or value of a
#                       download, or an answer of a server, is printed
#   needs WHY TOOL:PACKAGE...  refuses, by the first TOOL that is not on
#                       the PATH, "TOOL is missing, WHY: apt-get install
#                       PACKAGE" (without ", WHY" where WHY is empty)
say() { printf '%s: %s\n' "${SOLINKS_REPORT:-programs}" "$*"; }
skip() { say "skipped: $*"; }
tell() { say "$@" >&2; }
refuse() {
	tell "$@"
	exit 1
}
printable() {
	if [ $# -gt 0 ]; then
		printf '%s' "$*" | LC_ALL=C tr -c '[:print:]' '?'
	else
		LC_ALL=C tr -c '[:print:]\n' '?'
	fi
}
needs() {
	why=$1
	shift
	for tool; do
		command -v "${tool%%:*}" >/dev/null || refuse "${tool%%:*} is missing${why:+, $why}: apt-get install ${tool#*:}"
	done
}
