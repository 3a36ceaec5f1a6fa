#!/bin/sh
# tests/needs.sh against a table of one installed and one missing package.
# Usage: needs_test.sh SCRATCH_DIR
set -u
dir=$1
rm -rf "$dir" && mkdir -p "$dir" || exit 1
cp "$(dirname "$0")/needs.sh" "$dir/" || exit 1
printf '%s\n' '# package check' 'present  true' 'absent   [ -f /nonexistent/halvorp ]' >"$dir/packages.txt"
fails=0

# case WANT_STATUS WANT_TEXT ENV NEEDS... -- COMMAND...: the status, the
# text in the output ("" for no check), "-" for no variable in ENV.
case_() {
	want=$1 text=$2 var=$3
	shift 3
	if [ "$var" = - ]; then
		out=$(env -u CI -u HALVORP_WHOLE_SUITE sh "$dir/needs.sh" "$@" 2>&1)
	else
		out=$(env -u CI -u HALVORP_WHOLE_SUITE "$var" sh "$dir/needs.sh" "$@" 2>&1)
	fi
	got=$?
	if [ "$got" -ne "$want" ]; then
		echo "FAIL [$var] $*: status $got, not $want: $out"
		fails=$((fails + 1))
	elif [ -n "$text" ] && ! printf '%s' "$out" | grep -qF -- "$text"; then
		echo "FAIL [$var] $*: no \"$text\" in: $out"
		fails=$((fails + 1))
	fi
	# A skipped or failed test must not have run.
	case $want:$out in 77:*ran* | 1:*ran*)
		echo "FAIL [$var] $*: the test ran: $out"
		fails=$((fails + 1)) ;;
	esac
}

# Installed: the test runs and its status is its own.
case_ 0 ran - present -- sh -c 'echo ran'
case_ 3 ran - present -- sh -c 'echo ran; exit 3'
case_ 0 ran CI=true present -- sh -c 'echo ran'
# Missing, by hand: skipped, naming the package, the test not run.
case_ 77 "skipped: not installed: absent" - present absent -- sh -c 'echo ran'
# Missing in a whole-suite run: a failure naming the package.
case_ 1 "not installed: absent" CI=true present absent -- sh -c 'echo ran'
case_ 1 "not installed: absent" HALVORP_WHOLE_SUITE=1 absent -- sh -c 'echo ran'
# A test's own skip stands by hand and fails a whole-suite run.
case_ 77 "" - present -- sh -c 'exit 77'
case_ 1 "skipped itself" HALVORP_WHOLE_SUITE=1 present -- sh -c 'exit 77'
# A package the table does not know is a mistake in the test's declaration.
case_ 2 "no package unknown" - unknown -- sh -c 'echo ran'

rm -rf "$dir"
[ "$fails" -eq 0 ] && echo "needs.sh: every case holds"
exit $((fails > 0))
