#!/usr/bin/env bash
# Nexus benchmark: halvorp on Nexus files against the floor (bench/floor_rw.c:
# reads the same file into memory and writes it back), side by side, on two
# files made from bench/gennwk's trees (seeded, six-decimal lengths): a
# MrBayes-like sample of 10,000 random trees of 100 leaves, their leaves
# tokens of a TRANSLATE table, each tree "tree gen.K = [&U] ...;", rooted at
# the midpoints and on a taxon by name; and one random tree of 1,000,000
# leaves in a TREES block, rooted at its midpoint and on a leaf by name.
# The same trees as plain Newick are timed beside them (--from newick).
#
#   bench/nexus.sh [BUILD_DIR]        (default: build/release)
#
# Needs hyperfine, GNU time and python3, and a release build.  ROUNDS
# (default 5), RUNS (default 3), WARMUP (default 1) and OUTPUT (pipe or
# null) as for bench/newick.sh; times are medians over all runs, a ratio
# the median over the rounds of the ratio within each round.  BASE=DIR
# (e.g. a release build of main) also times DIR/halvorp in the same
# rounds, after checking that it writes the same bytes, in a table of
# each row beside its base's.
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
warmup=${WARMUP:-1}
output=${OUTPUT:-pipe}

workdir nexbench
nulldev
bin=$(private "$bin" bin)
basebuild

"$gen" random 100 10000 23 >"$work/sample.nwk"
"$gen" random 1000000 1 23 >"$work/big.nwk"
# The sample's leaves as tokens 1..100 of a TRANSLATE table.
{
	printf '#NEXUS\n[ID: 123456789]\nbegin trees;\n   translate\n'
	for i in $(seq 1 99); do printf '       %d t%d,\n' "$i" "$i"; done
	printf '       100 t100;\n'
	sed 's/t\([0-9]*\):/\1:/g' "$work/sample.nwk" | awk '{ printf "   tree gen.%d = [&U] %s\n", NR * 100, $0 }'
	printf 'end;\n'
} >"$work/sample.nex"
{
	printf '#NEXUS\nbegin trees;\n   tree big = [&U] '
	cat "$work/big.nwk"
	printf 'end;\n'
} >"$work/big.nex"

cases=$work/cases
cat >"$cases" <<EOF
sample.nex floor|$floor $work/sample.nex
sample.nex midpoint|$bin $work/sample.nex
sample.nex outgroup t1|$bin $work/sample.nex --outgroup t1
sample.nwk midpoint|$bin $work/sample.nwk
big.nex floor|$floor $work/big.nex
big.nex midpoint|$bin $work/big.nex
big.nex outgroup t1|$bin $work/big.nex --outgroup t1
big.nwk midpoint|$bin $work/big.nwk
EOF
addbase "$cases"

succeed "$cases"
samebase "$cases"
[ "$output" != null ] || output=$null
timerounds "$cases" "$rounds" -N --output="$output" --warmup "$warmup" --runs "$runs"
peaks "$cases" 1 >"$work/rss"
for f in sample.nex big.nex sample.nwk big.nwk; do
	echo "$f|$(stat -c %s "$work/$f")"
done >"$work/sizes"

report "$rounds" <<'PY'
rss, size = table("rss"), table("sizes")
med = {k: statistics.median(times[k]) * 1e3 for k in order}
print("| input | MiB | root | median ms | floor ms | ratio (limit 3) | peak RSS MiB |")
print("|---|---:|---|---:|---:|---:|---:|")
for name in order:
    f, root = name.split(" ", 1)
    if root == "floor" or name.endswith(" base"):
        continue
    fl = f.split(".")[0] + ".nex floor"
    ratio = statistics.median(one[name] / one[fl] for one in byround)
    print(f"| {f} | {size[f] / 2**20:.1f} | {root} | {med[name]:.1f} | {med[fl]:.1f} | "
          f"{ratio:.2f} | {rss[name] / 1024:.1f} |")
basetable(rss)
PY
