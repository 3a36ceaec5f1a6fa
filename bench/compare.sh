#!/usr/bin/env bash
# Several builds of the program side by side with the floor, in the same
# hyperfine rounds: what a change costs or saves in whole runs.
#
#   bench/compare.sh NAME=BUILD_DIR [NAME=BUILD_DIR ...]
#
# The first build is the base; the floor and the file generator come from
# its directory.  Every rooting choice (midpoint, one leaf, a clade) at N
# leaves (default 500), plain and bootstrap files, to stdout and to -u.
# Environment: N, and ROUNDS (default 40), RUNS (default 3) and WARMUP
# (default 1) as in bench/run.sh.  Prints, per build, each row's ratio to
# the floor and its time against the base's (the median over the rounds
# of the ratio within each round), then the mean of those over the rows.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
[ $# -ge 1 ] || { echo "usage: bench/compare.sh NAME=BUILD_DIR ..." >&2; exit 2; }
need hyperfine python3
base=${1#*=}
floor=$base/bench/floor
gen=$base/bench/gentopo
n=${N:-500}
rounds=${ROUNDS:-40}
runs=${RUNS:-3}
warmup=${WARMUP:-1}

workdir compare
nulldev

floor=$(private "$floor" floor)
for b in "$@"; do
	name=${b%%=*}
	[[ "$b" == *=* && "$name" =~ ^[A-Za-z0-9_-]+$ && "$name" != floor ]] ||
		{ echo "not NAME=BUILD_DIR (a word other than floor): $b" >&2; exit 2; }
	[ -x "${b#*=}/halvorp" ] || { echo "missing ${b#*=}/halvorp" >&2; exit 1; }
	private "${b#*=}/halvorp" "$name" >"$null"
done

clade=$("$gen" -clade "$n")
cases=$work/cases
echo "floor stdout|$floor $work/plain.txt" >"$cases"
echo "floor -u|$floor $work/plain.txt $work/floor.out" >>"$cases"
for mode in plain bootstrap; do
	"$gen" "$n" "$mode" "$n" >"$work/$mode.txt"
	for b in "$@"; do
		name=${b%%=*}
		bin=$work/$name/halvorp
		for out in stdout -u; do
			u=""
			[ "$out" = -u ] && u="-u $work/$name.tre"
			f=$work/$mode.txt
			echo "$name midpoint $mode $out|$bin $f $u" >>"$cases"
			echo "$name leaf $mode $out|$bin $f -o 1 $u" >>"$cases"
			echo "$name clade $mode $out|$bin $f -o $clade $u" >>"$cases"
		done
	done
done

# Every build writes the same bytes as the base.
while IFS='|' read -r name cmd; do
	read -r b root mode out <<<"$name"
	$cmd >"$work/got" 2>&1 || { echo "fails: $cmd" >&2; exit 1; }
	[ "$b" = floor ] && continue
	[ "$out" = -u ] && cat "$work/$b.tre" >>"$work/got"
	want=$work/want.$root.$mode.$out
	if [ -f "$want" ]; then
		cmp -s "$work/got" "$want" || { echo "output differs: $cmd" >&2; exit 1; }
	else
		mv "$work/got" "$want"
	fi
done <"$cases"

timerounds "$cases" "$rounds" -N --output="$null" --warmup "$warmup" --runs "$runs"

report "$rounds" "$n" "${1%%=*}" <<'PY'
n, basename = sys.argv[3], sys.argv[4]
builds = list(dict.fromkeys(k.split()[0] for k in order if not k.startswith("floor")))
rows = list(dict.fromkeys(" ".join(k.split()[1:]) for k in order if not k.startswith("floor")))
def med(f):
    return statistics.median(f(one) for one in byround)
print(f"{n} leaves, {rounds} rounds; per build: ratio to the floor / time against {basename}")
print("| root mode output | floor ms | " + " | ".join(builds) + " |")
print("|---|---:|" + "---:|" * len(builds))
loss = {b: [] for b in builds}
worst = {b: 0.0 for b in builds}
for row in rows:
    fl = "floor " + row.split()[-1]
    cells = []
    for b in builds:
        k = f"{b} {row}"
        rf = med(lambda one: one[k] / one[fl])
        rb = med(lambda one: one[k] / one[f"{basename} {row}"])
        loss[b].append(rb - 1)
        worst[b] = max(worst[b], rf)
        cells.append(f"{rf:.3f} / {100 * (rb - 1):+.1f}%")
    print(f"| {row} | {med(lambda one: one[fl]) * 1e3:.3f} | " + " | ".join(cells) + " |")
print("| mean against base | | " + " | ".join(f"{100 * statistics.mean(loss[b]):+.1f}%" for b in builds) + " |")
print("| worst ratio to floor | | " + " | ".join(f"{worst[b]:.3f}" for b in builds) + " |")
PY
