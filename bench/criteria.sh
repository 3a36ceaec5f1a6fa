#!/usr/bin/env bash
# Rooting criteria benchmark, side by side in one run: --root minvar and
# --root rtt (with a dates file, in the tree's order and shuffled) on the
# random and the ladder tree of 1,000,000 leaves of bench/newick.sh,
# against the floor (bench/floor_rw.c: the same file read into memory and
# written back; for rtt once more with the dates file read too, the run's
# whole input, and the memory limit of both files); rtt with --residuals
# and with --rtt-plot against rtt without them (limit 1.5); then --root mad
# on random trees of 1,000, 10,000, 30,000 and 100,000 leaves with the
# given thread count.
#
#   bench/criteria.sh [BUILD_DIR]        (default: build/release)
#
# Needs hyperfine, GNU time and python3, and a release build.  Environment:
# ROUNDS (default 5) hyperfine rounds of RUNS (default 3) runs, in a new
# random order each; THREADS (default: nproc) for mad; MADRUNS (default 3)
# runs of each mad size but the largest, which runs once.  Times are
# medians; a ratio is the median over the rounds of the ratio within each.
# Peak memory: the largest resident size of three runs (one for mad at
# 100,000 leaves), set against 4 times the input plus 16 MiB (per thread
# for mad).  BASE=DIR (e.g. a release build of main) also times
# DIR/halvorp in the same rounds (and mad's runs), after checking that it
# writes the same bytes, in a table of each row beside its base's.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
programs "$@"
floor=$build/bench/floor_rw
gen=$build/bench/gennwk
need hyperfine /usr/bin/time python3
built "$bin" "$floor" "$gen"
rounds=${ROUNDS:-5}
runs=${RUNS:-3}
threads=${THREADS:-$(nproc)}
madruns=${MADRUNS:-3}

workdir critbench
nulldev
bin=$(private "$bin" bin)
basebuild

"$gen" random 1000000 1 15 >"$work/random.nwk"
"$gen" ladder 1000000 1 15 >"$work/ladder.nwk"
# dates: each leaf t<i> a year from 1990 to 2020, seeded
python3 -c "
import random
random.seed(25)
for i in range(1, 1000001):
    print(f't{i} {random.uniform(1990, 2020):.3f}')" >"$work/dates.txt"
# the same lines in no order, as a file from elsewhere has them
python3 -c "
import random, sys
lines = open(sys.argv[1]).readlines()
random.seed(26)
random.shuffle(lines)
sys.stdout.writelines(lines)" "$work/dates.txt" >"$work/shuffled.txt"
for n in 1000 10000 30000 100000; do
	"$gen" random $n 1 $n >"$work/mad$n.nwk"
done

cases=$work/cases
: >"$cases"
for f in random ladder; do
	in=$work/$f.nwk
	echo "$f floor|$floor $in" >>"$cases"
	echo "$f floor with dates|$floor $in $work/dates.txt" >>"$cases"
	echo "$f minvar|$bin --from newick $in --root minvar" >>"$cases"
	echo "$f rtt|$bin --from newick $in --root rtt --dates $work/dates.txt" >>"$cases"
	echo "$f rtt shuffled|$bin --from newick $in --root rtt --dates $work/shuffled.txt" >>"$cases"
	echo "$f rtt residuals|$bin --from newick $in --root rtt --dates $work/dates.txt --residuals $work/res.tsv" >>"$cases"
	echo "$f rtt plot|$bin --from newick $in --root rtt --dates $work/dates.txt --rtt-plot $work/plot.svg" >>"$cases"
done
addbase "$cases"
succeed "$cases"
samebase "$cases"
timerounds "$cases" "$rounds" -N --output=pipe --warmup 1 --runs "$runs"
peaks "$cases" 3 >"$work/rss"

: >"$work/mad"
for n in 1000 10000 30000 100000; do
	k=$madruns
	[ $n = 100000 ] && k=1
	in=$work/mad$n.nwk
	madcmds=("$bin --from newick $in --root mad --threads $threads")
	[ -z "$basebin" ] || madcmds+=("$basebin --from newick $in --root mad --threads $threads")
	hyperfine -N --output=pipe --style none --runs "$k" \
		--export-json "$work/mad$n.json" "${madcmds[@]}" >"$null" 2>&1
	echo "$n|$(stat -c %s "$in")|$(peak 1 "$bin" --from newick "$in" --root mad --threads "$threads")" >>"$work/mad"
done
{
	for f in random ladder; do echo "$f|$(stat -c %s "$work/$f.nwk")"; done
	echo "dates|$(stat -c %s "$work/dates.txt")"
	"$bin" --from newick "$work/random.nwk" --root rtt --dates "$work/dates.txt" \
		--residuals "$work/res.tsv" --rtt-plot "$work/plot.svg" >"$sink" 2>&1
	echo "residuals|$(stat -c %s "$work/res.tsv")"
	echo "plot|$(stat -c %s "$work/plot.svg")"
} >"$work/sizes"

report "$rounds" "$threads" <<'PY'
threads = int(sys.argv[3])
rss, size = table("rss"), table("sizes")
med = {k: statistics.median(v) * 1e3 for k, v in times.items()}
print("| input | MiB | root | median ms | floor ms | ratio (limit 4) | peak RSS MiB | limit MiB |")
print("|---|---:|---|---:|---:|---:|---:|---:|")
dmib = size["dates"] / 2**20
for f in ("random", "ladder"):
    mib = size[f] / 2**20
    rows = [("minvar", "", mib), ("rtt", "", mib), ("rtt", " with dates", mib + dmib),
            ("rtt shuffled", " with dates", mib + dmib)]
    for m, fw, inmib in rows:
        n, fl = f"{f} {m}", f"{f} floor{fw}"
        ratio = statistics.median(o[n] / o[fl] for o in byround)
        what = f"{f}, 1,000,000 leaves" + (" + dates" if fw else "")
        if m.endswith("shuffled"):
            what, m = what + " (shuffled)", "rtt"
        print(f"| {what} | {inmib:.1f} | {m} | {med[n]:.1f} | {med[fl]:.1f} | "
              f"{ratio:.2f} | {rss[n] / 1024:.1f} | {4 * inmib + 16:.1f} |")
print()
print("| input | output | output MiB | median ms | rtt ms | ratio (limit 1.5) | peak RSS MiB | rtt MiB |")
print("|---|---|---:|---:|---:|---:|---:|---:|")
for f in ("random", "ladder"):
    for what, key in (("--residuals", "residuals"), ("--rtt-plot", "plot")):
        n, base = f"{f} rtt {key}", f"{f} rtt"
        ratio = statistics.median(o[n] / o[base] for o in byround)
        print(f"| {f}, 1,000,000 leaves + dates | {what} | {size[key] / 2**20:.1f} | {med[n]:.1f} | "
              f"{med[base]:.1f} | {ratio:.2f} | {rss[n] / 1024:.1f} | {rss[base] / 1024:.1f} |")
print()
base = any(n.endswith(" base") for n in order)
print(f"| mad, random tree | MiB | threads | median s | limit s | peak RSS MiB | limit MiB |" +
      (" base s | this/base |" if base else ""))
print("|---:|---:|---:|---:|---:|---:|---:|" + ("---:|---:|" if base else ""))
limit = {10000: "1", 100000: "60"}
for line in open(f"{work}/mad"):
    n, sz, kb = (int(x) for x in line.split("|"))
    res = json.load(open(f"{work}/mad{n}.json"))["results"]
    t = statistics.median(res[0]["times"])
    mib = sz / 2**20
    bc = ""
    if base:
        bt = statistics.median(res[1]["times"])
        bc = f" {bt:.3f} | {t / bt:.3f} |"
    print(f"| {n:,} | {mib:.2f} | {threads} | {t:.3f} | {limit.get(n, '')} | {kb / 1024:.1f} | "
          f"{4 * mib + 16 * threads:.1f} |" + bc)
basetable(rss)
PY
