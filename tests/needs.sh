#!/bin/sh
# Runs a test that needs Debian packages:  needs.sh PACKAGE... -- COMMAND...
# Each package is checked by its line in packages.txt.  Where one is
# missing, the test is skipped (status 77) with a line naming the packages;
# in a whole-suite run (CI set, or HALVORP_WHOLE_SUITE as tests/run.sh sets
# it) it fails instead, and so does a test that skips itself.
table=$(dirname "$0")/packages.txt
whole=${CI}${HALVORP_WHOLE_SUITE}
missing=
while [ $# -gt 0 ] && [ "$1" != -- ]; do
	check=$(awk -v p="$1" '$1 == p { sub(/^[^ ]+ +/, ""); print; found = 1 }
		END { exit !found }' "$table") ||
		{ echo "needs.sh: no package $1 in $table"; exit 2; }
	out=$(sh -c "$check" 2>&1) || missing="$missing $1"
	shift
done
[ "$1" = -- ] || { echo "usage: needs.sh PACKAGE... -- COMMAND..."; exit 2; }
shift
if [ -n "$missing" ]; then
	if [ -n "$whole" ]; then
		echo "not installed:$missing (apt-get install$missing; a whole-suite run skips nothing)"
		exit 1
	fi
	echo "skipped: not installed:$missing (apt-get install$missing, or run tests/run.sh)"
	exit 77
fi
"$@"
rc=$?
if [ "$rc" -eq 77 ] && [ -n "$whole" ]; then
	echo "the test skipped itself (status 77); a whole-suite run skips nothing"
	exit 1
fi
exit "$rc"
