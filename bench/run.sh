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
# that the machine's drift between rounds cancels.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bin=$build/halvorp
floor=$build/bench/floor
gen=$build/bench/gentopo
for tool in hyperfine /usr/bin/time python3; do
	[ -n "$(command -v "$tool")" ] || {
		echo "missing $tool: apt-get install hyperfine time python3" >&2
		exit 1
	}
done
for f in "$bin" "$floor" "$gen"; do
	[ -x "$f" ] || { echo "missing $f: build the release preset first" >&2; exit 1; }
done
rounds=${ROUNDS:-60}
runs=${RUNS:-3}
warmup=${WARMUP:-1}

# Files in memory where possible, so that -u measures the program, not the disk.
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/halvorp-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A null device of the run's own (mknod, as root): nothing is written
# to /dev/null by name.
null=$work/null
mknod "$null" c 1 3 || { echo "cannot make a null device in $work (run as root)" >&2; exit 1; }
# The programs run from copies: a file just written by the linker starts
# slower than a copy of it (see compare.sh).
mkdir "$work/bin"
cp "$bin" "$floor" "$work/bin/"
bin=$work/bin/halvorp
floor=$work/bin/floor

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

# Every command succeeds; a failing one would time its error path.
while IFS='|' read -r name cmd; do
	$cmd >"$null" 2>&1 || { echo "fails: $cmd" >&2; exit 1; }
done <"$cases"

# Each round runs the commands in a new random order.
for r in $(seq "$rounds"); do
	args=()
	while IFS='|' read -r name cmd; do
		args+=(-n "$name" "$cmd")
	done < <(shuf "$cases")
	hyperfine -N --output="$null" --style none --warmup "$warmup" --runs "$runs" \
		--export-json "$work/round$r.json" "${args[@]}" >"$null" 2>&1
done

# Peak resident memory: the largest of five runs.
while IFS='|' read -r name cmd; do
	peak=0
	for i in 1 2 3 4 5; do
		/usr/bin/time -v -o "$work/time.txt" $cmd >"$null" 2>&1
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
rss = dict(line.rstrip("\n").split("|") for line in open(f"{work}/rss"))
order = [line.split("|")[0] for line in open(f"{work}/cases")]
med = {k: statistics.median(times[k]) * 1e3 for k in order}

def ratio(name, fl):
    return statistics.median(one[name] / one[fl] for one in byround)
print("| nseq | root | mode | output | median ms | floor ms | ratio | peak RSS KiB | floor KiB | +KiB |")
print("|---:|---|---|---|---:|---:|---:|---:|---:|---:|")
for name, t in med.items():
    if name.startswith("floor"):
        continue
    n, root, mode, out = name.split()
    fl = f"floor {n} {out}"
    print(f"| {n} | {root} | {mode} | {out} | {t:.3f} | {med[fl]:.3f} | {ratio(name, fl):.2f} "
          f"| {rss[name]} | {rss[fl]} | {int(rss[name]) - int(rss[fl])} |")
PY
