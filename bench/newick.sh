#!/usr/bin/env bash
# Newick benchmark: halvorp --from newick against the floor (bench/floor_rw.c:
# reads the same file into memory and writes it back), side by side, on
# three generated files: a random bifurcating tree of 1,000,000 leaves, a
# ladder of 1,000,000 leaves (both with six-decimal lengths), each rooted
# at its midpoint and on a clade of 100,000 leaves (by -o numbers, and by
# the same leaves' names in an --outgroup-file), and a file of 1,000
# random trees of 1,000 leaves, rooted at their midpoints, on leaf 1 and
# on leaves 1 and 3 with --nonclade closest.
#
#   bench/newick.sh [BUILD_DIR]        (default: build/release)
#
# Needs hyperfine, GNU time and python3 (Debian: apt-get install hyperfine
# time python3) and a release build (cmake --workflow --preset release).
# Environment: ROUNDS (default 5) hyperfine rounds, each running every
# command, in a new random order, RUNS (default 3) times after WARMUP
# (default 1) runs; times are medians over all runs, a ratio is the median
# over the rounds of the ratio within each round.  OUTPUT (default pipe)
# is where hyperfine sends standard output, for the program and the floor
# alike: pipe (read and dropped by hyperfine) or null (a null device of
# the run's own).
# Peak memory is the largest resident size of three runs (GNU time), set
# against 4 times the input's size plus 16 MiB.  SANITIZED=PATH (default
# build/debug/halvorp when it exists) also roots the ladder once with that
# build under the default stack size and reports its status.  BASE=DIR
# (e.g. a release build of main) also times DIR/halvorp in the same
# rounds, after checking that it writes the same bytes, and adds its time
# and ratio to each row.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
programs "$@"
floor=$build/bench/floor_rw
gen=$build/bench/gennwk
argv=$build/bench/argv
need hyperfine /usr/bin/time python3
built "$bin" "$floor" "$gen" "$argv"
rounds=${ROUNDS:-5}
runs=${RUNS:-3}
warmup=${WARMUP:-1}
output=${OUTPUT:-pipe}
leaves=1000000
clade=100000

workdir nwkbench
nulldev
basebin=""
if [ -n "${BASE:-}" ]; then
	[ -x "$BASE/halvorp" ] || { echo "missing $BASE/halvorp" >&2; exit 1; }
	bin=$(private "$bin" new)
	basebin=$(private "$BASE/halvorp" base)
fi

"$gen" random $leaves 1 15 -c $clade "$work/random.clade" >"$work/random.nwk"
"$gen" ladder $leaves 1 15 -c $clade "$work/ladder.clade" >"$work/ladder.nwk"
"$gen" random 1000 1000 15 >"$work/many.nwk"

# name|command lines; a row's floor is the row "<file> floor".  Every
# command starts through bench/argv, which adds the leaf numbers of a clade
# (none for the other rows), so that each pays for the same extra exec.
cases=$work/cases
: >"$cases"
: >"$work/none"
for f in random ladder many; do
	in=$work/$f.nwk
	echo "$f floor|$argv $work/none $floor $in" >>"$cases"
	[ "$f" = many ] || {
		read -r first last <"$work/$f.clade"
		seq "$first" "$last" >"$work/$f.args"
		seq "$first" "$last" | sed 's/^/t/' >"$work/$f.names"
	}
	for b in "$bin" $basebin; do
		tag=""
		[ "$b" = "$bin" ] || tag=" base"
		echo "$f midpoint$tag|$argv $work/none $b --from newick $in" >>"$cases"
		if [ "$f" = many ]; then
			echo "$f leaf-1$tag|$argv $work/none $b --from newick $in -o 1" >>"$cases"
			# leaves 1 and 3 are never a clade (a clade's leaves are one
			# run of numbers); a base build may not have the option
			[ -n "$tag" ] ||
				echo "$f closest|$argv $work/none $b --from newick $in -o 1 3 --nonclade closest" >>"$cases"
		else
			echo "$f clade$tag|$argv $work/$f.args $b --from newick $in -o" >>"$cases"
			echo "$f names$tag|$argv $work/none $b --from newick $in --outgroup-file $work/$f.names" >>"$cases"
		fi
	done
done

succeed "$cases"
if [ -n "$basebin" ]; then
	while IFS='|' read -r name cmd; do
		[[ "$name" == *" base" ]] || continue
		# A base build from before -o took the first tree's names roots
		# each of the many trees on its own leaf 1.
		[ "$name" != "many leaf-1 base" ] || continue
		$cmd >"$work/out.base"
		# this build's trees as they are, or in the form of a base from
		# before the binary root: a top of three
		${cmd/$basebin/$bin} >"$work/out.new"
		cmp -s "$work/out.base" "$work/out.new" ||
			${cmd/$basebin/$bin --no-binary-root} >"$work/out.new"
		cmp -s "$work/out.base" "$work/out.new" || {
			echo "not the same output: $name" >&2
			exit 1
		}
	done <"$cases"
fi

[ "$output" != null ] || output=$null
timerounds "$cases" "$rounds" -N --output="$output" --warmup "$warmup" --runs "$runs"
peaks "$cases" 3 >"$work/rss"

for f in random ladder many; do
	echo "$f|$(stat -c %s "$work/$f.nwk")"
done >"$work/sizes"

report "$rounds" <<'PY'
rss, size = table("rss"), table("sizes")
med = {k: statistics.median(times[k]) * 1e3 for k in order}
what = {"random": "random, 1,000,000 leaves", "ladder": "ladder, 1,000,000 leaves",
        "many": "1,000 trees of 1,000 leaves"}
base = any(n.endswith(" base") for n in order)
bh = "| base ms | base ratio | base/this " if base else ""
print("| input | MiB | root | median ms | floor ms | ratio (limit 3) " + bh +
      "| peak RSS MiB | floor MiB | limit MiB |")
print("|---|---:|---|---:|---:|---:|" + ("---:|---:|---:|" if base else "") + "---:|---:|---:|")
for name in order:
    f, root = name.split()[:2]
    if root == "floor" or name.endswith(" base"):
        continue
    fl = f"{f} floor"
    ratio = statistics.median(one[name] / one[fl] for one in byround)
    mib = size[f] / 2**20
    bc = ""
    if base and name + " base" not in med:
        bc = "| | | "
    elif base:
        bn = name + " base"
        br = statistics.median(one[bn] / one[fl] for one in byround)
        gain = statistics.median(one[bn] / one[name] for one in byround)
        bc = f"| {med[bn]:.1f} | {br:.2f} | {gain:.3f} "
    print(f"| {what[f]} | {mib:.1f} | {root} | {med[name]:.1f} | {med[fl]:.1f} | {ratio:.2f} " + bc +
          f"| {rss[name] / 1024:.1f} | {rss[fl] / 1024:.1f} | {4 * mib + 16:.1f} |")
print()
bh = "| base names ms | base names / clade " if base else ""
print("| input | names ms | clade ms | names / clade (limit 1.5) " + bh + "|")
print("|---|---:|---:|---:|" + ("---:|---:|" if base else ""))
for f in ("random", "ladder"):
    n, c = f"{f} names", f"{f} clade"
    ratio = statistics.median(one[n] / one[c] for one in byround)
    bc = ""
    if base:
        bn, bcl = n + " base", c + " base"
        br = statistics.median(one[bn] / one[bcl] for one in byround)
        bc = f"| {med[bn]:.1f} | {br:.2f} "
    print(f"| {what[f]} | {med[n]:.1f} | {med[c]:.1f} | {ratio:.2f} " + bc + "|")
PY

# The ladder under the sanitizer build, with the stack the shell gives.
san=${SANITIZED:-build/debug/halvorp}
if [ -x "$san" ]; then
	start=$(date +%s.%N)
	status=0
	"$san" --from newick "$work/ladder.nwk" >"$null" 2>"$work/san.err" || status=$?
	end=$(date +%s.%N)
	echo
	echo "sanitizer build ($san), ladder midpoint, stack $(ulimit -s) KiB:" \
		"status $status, $(python3 -c "print(f'{$end - $start:.1f}')") s" \
		"$(head -c 300 "$work/san.err")"
fi
