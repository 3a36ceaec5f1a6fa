#!/usr/bin/env bash
# The whole test suite on a Debian machine: installs with apt-get each
# package of tests/packages.txt that is missing, then builds and runs the
# release suite, the sanitizer (debug) suite, the Python module's tests
# and the web page's browser tests.  Nothing is skipped: a test whose
# package is missing fails (HALVORP_WHOLE_SUITE, tests/needs.sh).  The last
# line counts the tests of all four.
set -uo pipefail
cd "$(dirname "$0")/.."

need=()
while read -r pkg check; do
	case $pkg in '' | '#'*) continue ;; esac
	out=$(sh -c "$check" 2>&1) || need+=("$pkg")
done <tests/packages.txt
if [ ${#need[@]} -gt 0 ]; then
	echo "installing: ${need[*]}"
	sudo=
	[ "$(id -u)" -eq 0 ] || sudo=sudo
	export DEBIAN_FRONTEND=noninteractive
	$sudo apt-get update &&
		$sudo apt-get install -y --no-install-recommends "${need[@]}" ||
		{ echo "tests/run.sh: apt-get could not install: ${need[*]}" >&2; exit 1; }
fi

export HALVORP_WHOLE_SUITE=1
passed=0 failed=0 skipped=0 status=0
for p in release debug; do
	cmake --preset $p -DHALVORP_TESTS=ON && cmake --build --preset $p ||
		{ echo "tests/run.sh: the $p build failed" >&2; exit 1; }
	junit=$PWD/build/$p/ctest-junit.xml
	rm -f "$junit"
	ctest --preset $p --output-junit "$junit" || status=1
	# The counts from CTest's JUnit report: <testsuite ... tests="N"
	# failures="F" ... skipped="S" (on lines of their own).
	suite=$(sed -n '/<testsuite/,/>/p' "$junit" 2>&1 | tr '\n\t' '  ')
	attr() { grep -m1 -o " $1=\"[0-9]*\"" <<<"$suite" | tr -dc 0-9; }
	n=$(attr tests) f=$(attr failures) s=$(attr skipped)
	[ -n "$n" ] && [ -n "$f" ] && [ -n "$s" ] && [ "$n" -gt 0 ] ||
		{ echo "tests/run.sh: no test report from the $p suite" >&2; exit 1; }
	echo "$p: $((n - f - s)) passed, $f failed, $s skipped"
	passed=$((passed + n - f - s)) failed=$((failed + f)) skipped=$((skipped + s))
done
# The Python module, installed from the checkout as the README says (pip,
# no network) into build/python/site, and its pytest suite against the
# release program.  Counted with the suites above.
site=$PWD/build/python/site
junit=$PWD/build/python/pytest-junit.xml
rm -rf "$site" "$junit"
if /usr/bin/python3 -m pip install -q --no-build-isolation --no-index --target "$site" .; then
	PYTHONPATH=$site PYTHONDONTWRITEBYTECODE=1 HALVORP_CLI=$PWD/build/release/halvorp \
		/usr/bin/python3 -m pytest -q -p no:cacheprovider --junitxml="$junit" tests/python || status=1
	suite=$(sed -n '/<testsuite /,/>/p' "$junit" 2>&1 | tr '\n\t' '  ')
	n=$(attr tests) f=$(attr failures) e=$(attr errors) s=$(attr skipped)
	if [ -n "$n" ] && [ -n "$f" ] && [ -n "$e" ] && [ -n "$s" ] && [ "$n" -gt 0 ]; then
		f=$((f + e))
		echo "python: $((n - f - s)) passed, $f failed, $s skipped"
		passed=$((passed + n - f - s)) failed=$((failed + f)) skipped=$((skipped + s))
	else
		echo "tests/run.sh: no test report from the Python tests" >&2
		status=1 failed=$((failed + 1))
	fi
else
	echo "tests/run.sh: the Python module did not build" >&2
	status=1 failed=$((failed + 1))
fi
# The web page, built once with Debian's emscripten, and its browser tests
# (node's test runner; puppeteer-core from the lockfile, no browser of its
# own: it drives Debian's chromium).  Counted with the suites above.
export PUPPETEER_SKIP_DOWNLOAD=1
if npm ci --no-audit --no-fund --loglevel=error &&
	cmake --preset web && cmake --build --preset web; then
	tap=build/web/tests.tap
	node --test --test-reporter=tap tests/web/page_test.mjs tests/web/charconv_test.mjs >"$tap" 2>&1 || status=1
	count() { sed -n "s/^# $1 \([0-9]*\)$/\1/p" "$tap" | tail -n 1; }
	n=$(count tests) f=$(count fail) s=$(count skipped) c=$(count cancelled)
	if [ -n "$n" ] && [ -n "$f" ] && [ -n "$s" ] && [ "$n" -gt 0 ]; then
		f=$((f + ${c:-0}))
		echo "web: $((n - f - s)) passed, $f failed, $s skipped"
		[ "$f" -eq 0 ] || grep -E '^not ok|^# ' "$tap" | head -n 40
		passed=$((passed + n - f - s)) failed=$((failed + f)) skipped=$((skipped + s))
	else
		cat "$tap"
		echo "tests/run.sh: no test report from the web tests" >&2
		status=1
	fi
else
	echo "tests/run.sh: the web build failed" >&2
	status=1 failed=$((failed + 1))
fi
[ "$skipped" -eq 0 ] || status=1
echo "$passed passed, $failed failed, $skipped skipped"
exit $status
