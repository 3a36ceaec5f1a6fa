#!/usr/bin/env bash
# Reading through a pipe against reading the same file: halvorp --from
# newick -o 1 on a tree whose one token is 100 MB long (an unquoted label,
# a quoted label, a comment), from the file and from `cat FILE |`, side by
# side in the same hyperfine rounds.
#
#   bench/pipe.sh [BUILD_DIR]        (default: build/release)
#
# Needs hyperfine and python3.  Environment: ROUNDS (default 5) rounds,
# each running every command RUNS (default 3) times after one warm-up, in
# a new random order; SIZE (default 100000000) bytes of the token; BASE=DIR
# also times DIR/halvorp in the same rounds.  A row's figure is the median
# over the rounds of pipe time over file time.  Both run under sh, so that
# each pays for the same shell; the pipe also pays for cat.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
build=${1:-build/release}
rounds=${ROUNDS:-5}
runs=${RUNS:-3}
size=${SIZE:-100000000}
need hyperfine python3
workdir pipebench
nulldev
bins=("$(private "$build/halvorp" this)")
[ -z "${BASE:-}" ] || bins+=("$(private "$BASE/halvorp" base)")
python3 - "$work" "$size" <<'PY'
import sys
work, n = sys.argv[1], int(sys.argv[2])
for name, head, tail in (("label", "(a,b,", ");\n"), ("quoted", "(a,b,'", "');\n"),
                         ("comment", "(a,b,c[", "]);\n")):
    with open(f"{work}/{name}.nwk", "w") as f:
        f.write(head + "x" * n + tail)
PY
cases=$work/cases
: >"$cases"
for f in label quoted comment; do
	for b in "${bins[@]}"; do
		tag=$(basename "$(dirname "$b")")
		echo "$f $tag file|$b --from newick -o 1 $work/$f.nwk" >>"$cases"
		echo "$f $tag pipe|cat $work/$f.nwk | $b --from newick -o 1" >>"$cases"
	done
done
timerounds "$cases" "$rounds" --output=pipe --warmup 1 --runs "$runs"
report "$rounds" "$size" <<'PY'
size = int(sys.argv[3])
print(f"| token of {size:,} bytes | build | file ms | pipe ms | pipe/file (limit 1.5) |")
print("|---|---|---:|---:|---:|")
for name in order:
    if not name.endswith(" file"):
        continue
    tok, build = name.split()[:2]
    p = f"{tok} {build} pipe"
    ratio = statistics.median(o[p] / o[name] for o in byround)
    print(f"| {tok} | {build} | {statistics.median(times[name]) * 1e3:.0f} | "
          f"{statistics.median(times[p]) * 1e3:.0f} | {ratio:.2f} |")
PY
