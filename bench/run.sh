#!/usr/bin/env bash
# End-to-end benchmark: the release program against the floor (a C program
# that only reads the same file with getc and writes a line), side by side.
#
#   bench/run.sh [BUILD_DIR]        (default: build/release)
#
# Needs hyperfine, GNU time and python3 (Debian: apt-get install hyperfine
# time python3) and a release build (cmake --workflow --preset release).
# Environment: ROUNDS (default 60) hyperfine rounds, each running every
# command, in a new random order, RUNS (default 3) times after WARMUP
# (default 1) runs.  Times are medians over all runs of all rounds; a
# ratio is the median over the rounds of the ratio within each round, so
# that the machine's drift between rounds cancels.  BASE=DIR (e.g. a
# release build of main) also times DIR/halvorp in the same rounds, after
# checking that it writes the same bytes, in a table of each row beside
# its base's.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
programs "$@"
floor=$build/bench/floor
gen=$build/bench/gentopo
need hyperfine /usr/bin/time python3
built "$bin" "$floor" "$gen"
rounds=${ROUNDS:-60}
runs=${RUNS:-3}
warmup=${WARMUP:-1}

workdir bench
nulldev
bin=$(private "$bin" bin)
floor=$(private "$floor" bin)
basebuild

# name|command lines; the floor of each row is the row "floor <n> <out>".
cases=$work/cases
: >"$cases"
for n in 10 100 500; do
	for mode in plain bootstrap confidence ratetest ties; do
		"$gen" "$n" "$mode" "$n" >"$work/t$n$mode.txt"
	done
	clade=$("$gen" -clade "$n")
	echo "floor $n stdout|$floor $work/t${n}plain.txt" >>"$cases"
	echo "floor $n -u|$floor $work/t${n}plain.txt $work/floor.out" >>"$cases"
	for mode in plain bootstrap; do
		f=$work/t$n$mode.txt
		for out in stdout -u; do
			u=""
			[ "$out" = -u ] && u="-u $work/out.tre"
			echo "$n midpoint $mode $out|$bin $f $u" >>"$cases"
			echo "$n leaf $mode $out|$bin $f -o 1 $u" >>"$cases"
			echo "$n clade $mode $out|$bin $f -o $clade $u" >>"$cases"
		done
	done
done

addbase "$cases"
succeed "$cases"
samebase "$cases"
timerounds "$cases" "$rounds" -N --output="$null" --warmup "$warmup" --runs "$runs"
# Peak resident memory: the largest of five runs.
peaks "$cases" 5 >"$work/rss"

report "$rounds" <<'PY'
rss = table("rss")
med = {k: statistics.median(times[k]) * 1e3 for k in order}

def ratio(name, fl):
    return statistics.median(one[name] / one[fl] for one in byround)
print("| nseq | root | mode | output | median ms | floor ms | ratio | peak RSS KiB | floor KiB | +KiB |")
print("|---:|---|---|---|---:|---:|---:|---:|---:|---:|")
for name, t in med.items():
    if name.startswith("floor") or name.endswith(" base"):
        continue
    n, root, mode, out = name.split()
    fl = f"floor {n} {out}"
    print(f"| {n} | {root} | {mode} | {out} | {t:.3f} | {med[fl]:.3f} | {ratio(name, fl):.2f} "
          f"| {rss[name]} | {rss[fl]} | {rss[name] - rss[fl]} |")
basetable(rss)
PY
