# SPDX-License-Identifier: ISC
# What the checks of .ci/ share, sourced by each (bash) from the top of
# the tree:
#   ci           the script's name, which begins its lines of failure
#   fail TEXT    TEXT after it, on standard error; exit 1
#   version, name  the project's version, as CMakeLists.txt gives it
#                (release/version.sh), and solinks-VERSION
#   work         a folder of the script's own, gone at its exit with all
#                it started by at_exit CMD (run in the reverse order)
#   alone ARGUMENTS...  the script in a process group of its own
#   inside [OPTION...]  the script run again, as SCRIPT inside WORK, in a
#                mount namespace of its own
#   behind STATUS COMMAND...; waited STATUS PID   COMMAND in the
#                background, its exit status kept in the file STATUS
#   key NAME [EXPIRY] [ALGORITHM] [USAGE]   a throwaway key of GnuPG's
#   secret_key [USER-ID]   the fingerprint of GNUPGHOME's first secret key
#   field NAME FILE  a field's value of a record (deb822), line by line
#   archive_keys the fingerprints of Debian's archive keyring, on one line
#   listing DIR  DIR and what it holds, entry by entry, file by file
#   flip FILE    one byte of FILE changed
#   resign FOLDER FINGERPRINT   its SHA256SUMS made and signed anew
#   refused LINE LOG [--also=ERE]... [--output] FOLDER... -- COMMAND...
#   ere TEXT     TEXT as an extended regular expression of itself
#   table FILE   the rows of a table of .ci/tables, each checked
#   filled TEXT [ere]   TEXT with the values of fill[PLACEHOLDER]
#   expect KIND LABEL ERE   a row of the expectations of .ci/report
#   rebuilt ROWS LOG PUBLISHED FINGERPRINT   a rebuild's report, held
#   serve NAME KIND ARGS...; served NAME   a loopback server of .ci/serve
#   ctest_passed LOG RUNS   each of RUNS ctest summaries says all passed
#   nobody [VARIABLE=VALUE...] COMMAND...   COMMAND as nobody (.ci/nobody)
#   debian_root SUITE TARGET [OPTION...]   a throwaway root of Debian's
#                SUITE, made by mmdebstrap, tried once more where it fails
# Each is a mechanism: what a check holds its evidence against stays in
# the check.
ci=.ci/$(basename "$0")
fail() {
	printf '%s: %s\n' "$ci" "$*" >&2
	exit 1
}
version=$(sh release/version.sh . 2>/dev/null || true)
[ -n "$version" ] || fail "run from the top of the tree: no project(solinks VERSION ...) in ./CMakeLists.txt"
name=solinks-$version

work=$(mktemp -d)
exits=("rm -rf '$work'")
at_exit() { exits=("$1" "${exits[@]}"); }
trap 'for exit in "${exits[@]}"; do eval "$exit" || true; done' EXIT

# alone ARGUMENTS...: the script, where it is not the leader of a
# process group, executed again as one with ARGUMENTS (as they are after
# its cd to the top of the tree), so that whatever it leaves in the
# background stops with it at its exit.
alone() {
	if [ "$(ps -o pgid= -p $$ | tr -d ' ')" != $$ ]; then
		rm -rf "$work"
		exec setsid "$BASH" "$ci" "$@"
	fi
	at_exit "trap '' TERM; kill -- -$$ 2>/dev/null"
}

# inside [OPTION...]: the script run again by unshare, with OPTIONs (of
# other namespaces besides), in a mount namespace of its own, as
# "SCRIPT inside WORK": what it mounts there meets no other mount and
# goes with it.  The one way for a part of a script of CI's;
# release/namespace.sh is the one for a whole script of sh.
inside() { unshare --mount --propagation private "$@" "$BASH" "$ci" inside "$work"; }

# behind STATUS COMMAND...: COMMAND in the background, its exit status
# written into the file STATUS as it ends.  waited STATUS PID: PID, the
# background job, waited for; passes where COMMAND passed.  The file, not
# wait, keeps the status: bash forgets one of its children that has
# ended once it starts another that the kernel gives the same id, and
# where ids go round fast (32768 of them, on a busy machine), it does.
behind() {
	local status=$1
	shift
	{ "$@" && echo 0 >"$status" || echo $? >"$status"; } &
}
waited() {
	wait "$2" 2>/dev/null || true
	[ "$(cat "$1" 2>/dev/null)" = 0 ]
}

# key NAME [EXPIRY] [ALGORITHM] [USAGE]: a new key without a passphrase,
# of the user id "NAME <ci@example.invalid>", in GNUPGHOME; its
# fingerprint.  With key_as=COMMAND, gpg runs through COMMAND (one that
# runs it as another user, in that user's GNUPGHOME).
key() {
	local uid="$1 <ci@example.invalid>"
	${key_as:-} gpg --batch --passphrase '' --quick-gen-key "$uid" "${3:-ed25519}" "${4:-sign}" "${2:-1d}" 2>/dev/null
	secret_key "=$uid"
}
# secret_key [USER-ID]: the fingerprint of the first secret key in
# GNUPGHOME (of USER-ID, where one is given; through key_as, as key).
secret_key() {
	${key_as:-} gpg --with-colons --list-secret-keys "$@" 2>/dev/null | awk -F : '$1 == "fpr" { print $10; exit }'
}

# field NAME FILE: the value of the field NAME, its first line where it
# has one, then each line of it, without the space that begins it.
field() {
	awk -v name="$1:" '/^[^ ]/ { here = $1 == name; if (here && NF > 1) { sub(/^[^ ]+ /, ""); print }; next }
		here { sub(/^ /, ""); print }' "$2"
}

# archive_keys: the fingerprints of the primary keys of Debian's archive
# keyring, the one keyring that a root's packages are trusted by.  CI's
# own reading of the keyring, not release/rebuild.sh's: the rebuild's line
# that names them is held against it, which a reading taken from the
# rebuild would hold against itself.
archive_keys() {
	gpg --with-colons --show-keys /usr/share/keyrings/debian-archive-keyring.gpg 2>/dev/null |
		awk -F : '$1 == "pub" { k = 1 } $1 == "fpr" && k { print $10; k = 0 }' | paste -s -d ' '
}

# listing DIR: DIR's type, owner and mode, each entry below it with its
# type, owner, mode, size, time of change and link, then each regular
# file's SHA-256: what a check holds "DIR unchanged" against (DIR's own
# time changes with what comes and goes in it); "absent" where DIR is not
# there.
listing() {
	[ -e "$1" ] || [ -L "$1" ] || { echo absent; return 0; }
	stat -c '%F %U:%G %a' "$1"
	(cd "$1" && find . -mindepth 1 -printf '%p %y %u:%g %m %s %T@ %l\n' | LC_ALL=C sort &&
		find . -type f -exec sha256sum -- {} + | LC_ALL=C sort)
}

# ere TEXT: TEXT as an extended regular expression that matches it alone.
ere() { printf '%s' "$1" | sed 's/[][\\.*^$+?(){}|]/\\&/g'; }

# table FILE: the rows of FILE, one of .ci/tables, tab-separated, its
# comments (lines that begin with #) and empty lines left out.  The line
# "#:" names its columns, tab-separated, each NAME:KIND; the last, where
# it ends in "...", stands for any number of further ones of its kind.
# A kind: name (the row's, once in the table), folder (a name, and the
# name of the row's folder: of a-z, 0-9 and -), word (no space), text,
# number, list (-, or words joined by commas), pattern (an extended
# regular expression of a whole line, in which a . that is not escaped
# says how often it stands: .*, .+, .? or .{N}) or A|B|... (one of them).
# The line "#{}:" names the placeholders a column may hold, as {NAME};
# filled gives them their values.  A row of other columns, a control
# byte, an empty column, one that begins or ends with a space, or one not
# of its kind fails, naming the table, the row and the column, in one
# line; so does a table of no row, and a pattern that grep does not take
# without a word, or that stands for an empty line or for any line of its
# report (for PREFIX: and anything).
table() {
	local patterns at row pattern said prefix probe="a line that no command says"
	patterns=$(mktemp "$work/patterns.XXXXXX")
	awk -F '\t' -v table="$1" -v patterns="$patterns" '
	function wrong(what) { printf "%s: line %d (%s): %s\n", table, NR, $1, what > patterns ".wrong"; bad = 1; exit 1 }
	function loose(text, at, c, inside) {
		for (at = 1; at <= length(text); at++) {
			c = substr(text, at, 1)
			if (inside) {
				if (substr(text, at, 2) ~ /^\[[:.=]$/) at = index(substr(text, at + 2), substr(text, at + 1, 1) "]") + at + 2
				else if (c == "\\") return "a \\ in a bracket expression, where it stands for itself"
				else if (c == "]" && at > inside) inside = 0
			}
			else if (c == "\\") at++
			else if (c == "[") { inside = at + 1; if (substr(text, at + 1, 1) == "^") inside++ }
			else if (c == "." && substr(text, at + 1) !~ /^([*+?]|\{[0-9])/)
				return "a . that is not escaped and says not how often it stands: \\. or .*"
		}
		return ""
	}
	function kindly(text, kind, values, n, i) {
		if (kind == "name" || kind == "folder") { if (text in names) return "a name again"; names[text] }
		if (kind == "name") return ""
		if (kind == "folder") return text ~ /^[a-z0-9-]+$/ ? "" : "a name of a folder but of a-z, 0-9 and -"
		if (kind == "word") return text ~ / / ? "a word with a space" : ""
		if (kind == "text") return ""
		if (kind == "number") return text ~ /^[0-9]+$/ ? "" : "not a number"
		if (kind == "list") return text ~ /^(-|[^ ,]+(,[^ ,]+)*)$/ ? "" : "not -, nor words joined by commas"
		if (kind == "pattern") {
			said = loose(text); if (said != "") return said
			print NR "\t" $1 "\t" text > patterns; return ""
		}
		n = split(kind, values, "|")
		for (i = 1; i <= n; i++) if (text == values[i]) return ""
		return "neither " kind
	}
	/^#:\t/ {
		if (columns) wrong("a second line #:")
		for (i = 2; i <= NF; i++) {
			column[i - 1] = kind[i - 1] = $i; sub(/:.*/, "", column[i - 1]); sub(/^[^:]*:/, "", kind[i - 1])
			if (column[i - 1] in named) wrong("the column " column[i - 1] " twice")
			named[column[i - 1]]
		}
		columns = NF - 1; rest = kind[columns] ~ /\.\.\.$/; sub(/\.\.\.$/, "", kind[columns])
		if (kind[1] != "name" && kind[1] != "folder") wrong("its first column " column[1] " not of the kind name or folder")
		next
	}
	/^#\{\}:\t/ {
		for (i = 2; i <= NF; i++) { if ($i !~ /^[a-z]+$/) wrong("a placeholder not of a-z: " $i); known["{" $i "}"] }
		next
	}
	/^#/ || /^$/ { next }
	!columns { wrong("a row before the line #: that names the columns") }
	{ line = $0; gsub(/\t/, "", line); if (line ~ /[[:cntrl:]]/) wrong("a control byte (a carriage return?) in the row") }
	NF < columns - rest || (!rest && NF > columns) { wrong(NF " columns, not the " (columns - rest) (rest ? " or more" : "") " of " table) }
	{
		for (i = 1; i <= NF; i++) {
			at = i < columns ? i : columns
			if ($i == "") wrong(column[at] ": empty")
			if ($i ~ /^ | $/) wrong(column[at] ": begins or ends with a space")
			said = kindly($i, kind[at]); if (said != "") wrong(column[at] ": " said ": " $i)
			text = $i
			while (match(text, /\{[A-Za-z_][A-Za-z0-9_]*\}/)) {
				if (!(substr(text, RSTART, RLENGTH) in known)) wrong(column[at] ": no placeholder " substr(text, RSTART, RLENGTH) " of " table)
				text = substr(text, RSTART + RLENGTH)
			}
		}
		rows++
		print
	}
	END {
		if (bad) exit 1
		if (!columns) { printf "%s: no line #: that names the columns\n", table > patterns ".wrong"; exit 1 }
		if (!rows) { printf "%s: no row\n", table > patterns ".wrong"; exit 1 }
	}
	' "$1" || fail "$(cat "$patterns.wrong" 2>/dev/null || echo "$1 could not be read")"
	# Each pattern one that grep takes without a word, and that stands for
	# what it means: not for an empty line, nor for any line of its report,
	# such as one that no command says.
	while IFS=$'\t' read -r at row pattern; do
		said=$(grep -qE -- "$pattern" </dev/null 2>&1) || [ $? = 1 ] && [ -z "$said" ] ||
			fail "$1: line $at ($row): not an extended regular expression that grep takes without a word: $pattern: $said"
		prefix=${pattern%%: *} prefix=${prefix//\\/}
		! printf '\n%s: \001\n%s: %s\nx: %s\n' "$prefix" "$prefix" "$probe" "$probe" | grep -qxE -- "$pattern" ||
			fail "$1: line $at ($row): a pattern that stands for an empty line, or for any of its report: $pattern"
	done <"$patterns"
}

# filled TEXT [ere]: TEXT with each {PLACEHOLDER} of it the value of
# fill[PLACEHOLDER] (as an extended regular expression of itself, with
# ere), which the table's runner sets.
declare -A fill=()
filled() {
	local text=$1 done="" placeholder value
	while [[ $text =~ \{([a-z]+)\} ]]; do
		placeholder=${BASH_REMATCH[1]}
		[ -n "${fill[$placeholder]+set}" ] || fail "no value for the placeholder {$placeholder}"
		value=${fill[$placeholder]}
		[ -z "${2:-}" ] || value=$(ere "$value")
		done+=${text%%"{$placeholder}"*}$value
		text=${text#*"{$placeholder}"}
	done
	printf '%s' "$done$text"
}

# flip FILE: one byte in the middle of FILE changed.
flip() {
	local at byte
	at=$(($(stat -c %s "$1") / 2))
	byte=$(od -An -tx1 -j "$at" -N 1 "$1" | tr -d ' ')
	[ "$byte" = 41 ] && byte=42 || byte=41
	printf "\\x$byte" | dd of="$1" bs=1 seek="$at" conv=notrunc 2>/dev/null
}

# resign FOLDER FINGERPRINT: FOLDER's SHA256SUMS made anew over its
# files and signed with the key, as one on the release's machine would,
# with the release's own release/sums.sh and release/sign.sh.
resign() {
	sh release/sums.sh "$1" "$name" >"$work/SHA256SUMS.new" && mv "$work/SHA256SUMS.new" "$1/SHA256SUMS" &&
		rm -f "$1/SHA256SUMS.asc" && sh release/sign.sh sign "$2" "$1" SHA256SUMS >/dev/null
}

# refused LINE LOG [--also=ERE]... [--output] FOLDER... -- COMMAND...:
# COMMAND fails, of itself (not killed by a signal); its standard output
# goes into LOG.out, its standard error into LOG.err, and LOG holds the
# one, then the other.  LINE (an extended regular expression, the whole
# line) is the last line of its standard error (of its output, with
# --output, for a command whose verdict is said there), and of LOG, and
# no other line of LOG is LINE; no other line of its standard error is
# one of its report's (begins as LINE does, up to the first ": "), but
# one of an ERE given by --also: a refusal says why in its one line.
# Each FOLDER (one that may be absent too) holds afterwards what it held
# before.  It says the line, or fails naming what went otherwise.
refused() {
	local line=$1 log=$2 also=() folders=() folder at=0 status=0 said=err
	shift 2
	while [ "$1" != -- ]; do
		case $1 in
		--also=*) also+=("${1#--also=}") ;;
		--output) said=out ;;
		*) folders+=("$1") ;;
		esac
		shift
	done
	shift
	for folder in "${folders[@]}"; do
		listing "$folder" >"$log.before.$at"
		at=$((at + 1))
	done
	"$@" >"$log.out" 2>"$log.err" || status=$?
	cat "$log.out" "$log.err" >"$log"
	[ "$status" != 0 ] || { cat "$log"; fail "$* did not refuse: $line"; }
	[ "$status" -lt 128 ] || { cat "$log"; fail "$* was killed (status $status), not refused: $line"; }
	[ "$said" = err ] || [ ! -s "$log.err" ] || { cat "$log"; fail "$* said on its standard error: $(head -n 1 "$log.err")"; }
	tail -n 1 "$log.$said" | grep -qxE -- "$line" && tail -n 1 "$log" | grep -qxE -- "$line" &&
		[ "$(grep -acxE -- "$line" "$log")" = 1 ] || { cat "$log"; fail "$* did not end with the one line: $line"; }
	awk -v report="${line%%: *}: " 'index($0, report) == 1' "$log.err" | grep -avxE -- "$line" |
		grep -avxE -f <(printf '%s\n' "${also[@]}") >"$log.more" || true
	[ ! -s "$log.more" ] || { cat "$log"; fail "$* said more than its one line: $(head -n 1 "$log.more")"; }
	at=0
	for folder in "${folders[@]}"; do
		listing "$folder" | diff "$log.before.$at" - >&2 || fail "$* changed $folder"
		at=$((at + 1))
	done
	tail -n 1 "$log"
}

# expect KIND LABEL ERE: a row of .ci/report's expectations.
expect() { printf '%s\t%s\t%s\n' "$@"; }

# rebuilt ROWS LOG PUBLISHED FINGERPRINT: the report LOG of a rebuild of
# the release PUBLISHED, attested with the key FINGERPRINT, held by
# .ci/report against ROWS (what differs by where it ran: the folder, the
# archive) and what every such rebuild says: the record's packages
# served and built in, each file of SHA256SUMS the same bytes, then as
# its last two lines, that every file is what the tarball builds, and
# the attestation.
rebuilt() {
	local rows=$1 log=$2 published=$3 fingerprint=$4 recorded every attested
	recorded=$(field Installed-Build-Depends "$published/$name.buildinfo" | wc -l)
	every="$name: every file that SHA256SUMS names is what its tarball builds, and SHA256SUMS the one they make"
	attested="attested: SHA256SUMS.$fingerprint.asc and $fingerprint.rebuild, by the key $fingerprint, verified by gpgv with $fingerprint.pgp"
	{
		cat "$rows"
		expect proof "the packages" "the archive serves the $recorded packages of $name\.buildinfo"
		expect inform "the root" "making the root, once: Debian [a-z]+ with the packages of the record, from [0-9]+ sources of .*"
		expect proof "the build" "built by cmake [^ ]+, gcc-[0-9]+ [^ ]+, musl-dev [^ ]+, in a root of the $recorded packages recorded"
		grep -v " $name.tar.gz\$\| $name.buildinfo\$" "$published/SHA256SUMS" | while read -r sum file; do
			expect proof "$file" "$(ere "$file"): the same bytes, sha256 $sum"
		done
		expect proof "every file" "$(ere "$every")"
		expect proof "attested" "$(ere "$attested")"
	} >"$work/rebuilt.rows"
	.ci/report rebuild "$work/rebuilt.rows" "$log"
	[ "$(grep '^rebuild: ' "$log" | tail -n 2 | paste -s -d '|')" = "rebuild: $every|rebuild: $attested" ] ||
		fail "the rebuild's last lines are not that every file is what the tarball builds, then the attestation"
	echo "the rebuild's last lines: that every file is what the tarball builds, then the attestation"
}

# serve NAME KIND ARGS...: .ci/serve KIND in the background, its log in
# $work/NAME.log, stopped at exit; back once it serves.  served NAME: its
# port.
serve() {
	local name=$1
	shift
	.ci/serve "$1" "$work/$name.port" "${@:2}" >/dev/null 2>"$work/$name.log" &
	at_exit "kill $! 2>/dev/null"
	for _ in $(seq 300); do
		[ -s "$work/$name.port" ] && return 0
		kill -0 $! 2>/dev/null || break
		sleep 0.1
	done
	fail "the server $name ($*) does not serve: $(cat "$work/$name.log")"
}
served() { cat "$work/$1.port"; }

# ctest_passed LOG RUNS: LOG holds RUNS summaries of ctest, each of a run
# of at least one test in which none failed; each is said.
ctest_passed() {
	grep -a 'tests passed, .* tests failed out of' "$1" || true
	[ "$(grep -ac '^100% tests passed, 0 tests failed out of [1-9]' "$1")" = "$2" ] &&
		[ "$(grep -ac 'tests passed, .* tests failed out of' "$1")" = "$2" ] ||
		{ cat "$1"; fail "not $2 runs of ctest in which every test passed"; }
}

# nobody [VARIABLE=VALUE...] COMMAND...: .ci/nobody, from wherever the
# script has gone.
nobody_script=$PWD/.ci/nobody
nobody() { "$nobody_script" "$@"; }

# debian_root SUITE TARGET [OPTION...]: a throwaway root of Debian's
# SUITE at TARGET (a folder, or a tarball by its name), made by
# mmdebstrap --quiet with the OPTIONs, in a mount namespace of its own,
# where its mounts meet no other's and go with it; from root_mirror=URL
# where that is set, from Debian's mirror where not.  Its output goes into
# a log; where it fails, the making is tried once more, from nothing, 5 s
# later: what goes wrong now and then is a download (a connection dropped,
# a mirror caught between two states), and apt tries none of those again
# by itself.  Where it fails twice, its log, then one line.
debian_root() {
	local suite=$1 target=$2 log try
	shift 2
	log=$(mktemp "$work/mmdebstrap.XXXXXX")
	for try in 1 2; do
		[ "$try" = 1 ] || { echo "mmdebstrap made no root of Debian $suite: once more, in 5 s"; sleep 5; }
		rm -rf "$target"
		unshare --mount --propagation private mmdebstrap --quiet "$@" "$suite" "$target" ${root_mirror:+"$root_mirror"} \
			>"$log" 2>&1 && return 0
	done
	cat "$log" >&2
	fail "mmdebstrap made no root of Debian $suite, tried twice"
}
