#!/usr/bin/env bash
# Drawing benchmark: halvorp --from newick with --draw (the text drawing)
# and with --svg (the picture, beside the tree text) against the floor,
# the same run without a drawing (read, root at the midpoint, write the
# tree), side by side, at the default width, on four generated trees:
# random and ladder (bench/gennwk, six-decimal lengths), of 100,000 and
# 1,000,000 leaves.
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
# Everything is written inside the work directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bin=$build/halvorp
gen=$build/bench/gennwk
for tool in hyperfine /usr/bin/time python3; do
	[ -n "$(command -v "$tool")" ] || {
		echo "missing $tool: apt-get install hyperfine time python3" >&2
		exit 1
	}
done
for f in "$bin" "$gen"; do
	[ -x "$f" ] || { echo "missing $f: build the release preset first" >&2; exit 1; }
done
rounds=${ROUNDS:-3}
runs=${RUNS:-3}
warmup=${WARMUP:-1}

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/halvorp-drawbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The program runs from a copy: a file the linker has just written starts
# slower than a copy of it.
cp "$bin" "$work/halvorp"
bin=$work/halvorp

# name|command|the file its drawing goes to (empty: standard output)
cases=$work/cases
: >"$cases"
for n in 100000 1000000; do
	for shape in random ladder; do
		f=$shape-$n
		"$gen" "$shape" "$n" 1 21 >"$work/$f.nwk"
		in=$work/$f.nwk
		echo "$f floor|$bin --from newick $in|" >>"$cases"
		echo "$f text|$bin --from newick $in --draw|" >>"$cases"
		echo "$f svg|$bin --from newick $in --svg $work/$f.svg|$work/$f.svg" >>"$cases"
	done
done

# Every command succeeds; the size of what each draws.
while IFS='|' read -r name cmd file; do
	$cmd >"$work/out" 2>"$work/err" || {
		echo "fails: $name: $(head -c 300 "$work/err")" >&2
		exit 1
	}
	echo "$name|$(stat -c %s "${file:-$work/out}")"
done <"$cases" >"$work/sizes"

for r in $(seq "$rounds"); do
	args=()
	while IFS='|' read -r name cmd file; do
		args+=(-n "$name" "$cmd")
	done < <(shuf "$cases")
	hyperfine -N --output=pipe --style none --warmup "$warmup" --runs "$runs" \
		--export-json "$work/round$r.json" "${args[@]}" >"$work/hyperfine.log" 2>&1
done

while IFS='|' read -r name cmd file; do
	peak=0
	for i in 1 2 3; do
		/usr/bin/time -v -o "$work/time.txt" $cmd >"$work/out" 2>"$work/err"
		kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
		[ "$kb" -gt "$peak" ] && peak=$kb
	done
	echo "$name|$peak"
done <"$cases" >"$work/rss"

python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times, byround = {}, []
for r in range(1, rounds + 1):
    one = {}
    for res in json.load(open(f"{work}/round{r}.json"))["results"]:
        times.setdefault(res["command"], []).extend(res["times"])
        one[res["command"]] = statistics.median(res["times"])
    byround.append(one)
def table(name):
    return {k: int(v) for k, v in (l.rstrip("\n").split("|") for l in open(f"{work}/{name}"))}
rss, size = table("rss"), table("sizes")
order = [line.split("|")[0] for line in open(f"{work}/cases")]
med = {k: statistics.median(times[k]) * 1e3 for k in order}
print("| tree | leaves | drawing | median ms | floor ms | ratio | peak RSS MiB | floor MiB | drawing MiB |")
print("|---|---:|---|---:|---:|---:|---:|---:|---:|")
for name in order:
    f, what = name.split()
    if what == "floor":
        continue
    shape, n = f.split("-")
    fl = f"{f} floor"
    ratio = statistics.median(one[name] / one[fl] for one in byround)
    print(f"| {shape} | {int(n):,} | {what} | {med[name]:.0f} | {med[fl]:.0f} | {ratio:.2f} "
          f"| {rss[name] / 1024:.1f} | {rss[fl] / 1024:.1f} | {size[name] / 2**20:.1f} |")
PY
