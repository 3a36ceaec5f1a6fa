#!/usr/bin/env bash
# Drawing benchmark: halvorp --from newick with --draw (the text drawing)
# and with --svg (the picture, beside the tree text) against the floor,
# the same run without a drawing (read, root at the midpoint, write the
# tree), side by side, at the default width, on four generated trees:
# random and ladder (bench/gennwk, six-decimal lengths), of 100,000 and
# 1,000,000 leaves; and on the 100,000-leaf ones with influenza-like names
# of 40 to 50 characters (randomlong, ladderlong), which the text drawing
# cuts to fit, in box characters and in ASCII.
#
#   bench/draw.sh [BUILD_DIR]        (default: build/release)
#
# Needs hyperfine, GNU time and python3 (Debian: apt-get install hyperfine
# time python3) and a release build (cmake --workflow --preset release).
# Environment: ROUNDS (default 3) hyperfine rounds, each running every
# command, in a new random order, RUNS (default 3) times after WARMUP
# (default 1) runs; a time is the median over all runs, a ratio the median
# over the rounds of the ratio within each round.  Standard output goes to
# hyperfine's pipe.  Peak memory is the largest resident size of three
# runs (GNU time); the drawing's size is that of one run's output.
# Everything is written inside the work directory.  BASE=DIR (e.g. a
# release build of main) also times DIR/halvorp in the same rounds, after
# checking that it writes the same bytes, in a table of each row beside
# its base's.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
programs "$@"
gen=$build/bench/gennwk
need hyperfine /usr/bin/time python3
built "$bin" "$gen"
rounds=${ROUNDS:-3}
runs=${RUNS:-3}
warmup=${WARMUP:-1}

workdir drawbench
bin=$(private "$bin" bin)
basebuild

# name|command|the file its drawing goes to (empty: standard output)
draws=$work/draws
: >"$draws"
for n in 100000 1000000; do
	for shape in random ladder; do
		f=$shape-$n
		"$gen" "$shape" "$n" 1 21 >"$work/$f.nwk"
		in=$work/$f.nwk
		echo "$f floor|$bin --from newick $in|" >>"$draws"
		echo "$f text|$bin --from newick $in --draw|" >>"$draws"
		echo "$f svg|$bin --from newick $in --svg $work/$f.svg|$work/$f.svg" >>"$draws"
		[ "$n" = 100000 ] || continue
		f=${shape}long-$n
		sed 's#\bt\([0-9]*\):#A/Hong_Kong/\1/2014|EPI_ISL_\1|H3N2|2014-02-26:#g' \
			"$in" >"$work/$f.nwk"
		in=$work/$f.nwk
		echo "$f floor|$bin --from newick $in|" >>"$draws"
		echo "$f text|$bin --from newick $in --draw|" >>"$draws"
		echo "$f ascii|$bin --from newick $in --draw=ascii|" >>"$draws"
		echo "$f svg|$bin --from newick $in --svg $work/$f.svg|$work/$f.svg" >>"$draws"
	done
done
cases=$work/cases
cut -d'|' -f1,2 "$draws" >"$cases"
addbase "$cases"
samebase "$cases"

# Every command succeeds; the size of what each draws.
while IFS='|' read -r name cmd file; do
	$cmd >"$work/out" 2>"$work/err" || {
		echo "fails: $name: $(head -c 300 "$work/err")" >&2
		exit 1
	}
	echo "$name|$(stat -c %s "${file:-$work/out}")"
done <"$draws" >"$work/sizes"

timerounds "$cases" "$rounds" -N --output=pipe --warmup "$warmup" --runs "$runs"
peaks "$cases" 3 >"$work/rss"

report "$rounds" <<'PY'
rss, size = table("rss"), table("sizes")
med = {k: statistics.median(times[k]) * 1e3 for k in order}
print("| tree | leaves | drawing | median ms | floor ms | ratio | peak RSS MiB | floor MiB | drawing MiB |")
print("|---|---:|---|---:|---:|---:|---:|---:|---:|")
for name in order:
    if name.endswith(" base"):
        continue
    f, what = name.split()
    if what == "floor":
        continue
    shape, n = f.split("-")
    fl = f"{f} floor"
    ratio = statistics.median(one[name] / one[fl] for one in byround)
    print(f"| {shape} | {int(n):,} | {what} | {med[name]:.0f} | {med[fl]:.0f} | {ratio:.2f} "
          f"| {rss[name] / 1024:.1f} | {rss[fl] / 1024:.1f} | {size[name] / 2**20:.1f} |")
basetable(rss)
PY
