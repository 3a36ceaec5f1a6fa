# What the benchmarks share; sourced by each after `set -euo pipefail` and
# the cd to the top of the tree.  Every file goes in one private work
# directory, removed on exit; nothing is written to a device by name.

# Sets build to the build folder (the script's first argument, $1 here;
# default build/release) and bin to its program.
programs() {
	build=${1:-build/release}
	bin=$build/halvorp
}

# Exits naming the first of the commands that is missing.
need() {
	local tool pkgs=()
	for tool in "$@"; do
		pkgs+=("${tool##*/}")
	done
	for tool in "$@"; do
		[ -n "$(command -v "$tool")" ] || {
			echo "missing $tool: apt-get install ${pkgs[*]}" >&2
			exit 1
		}
	done
}

# Exits naming the first of the files that is no program.
built() {
	local f
	for f in "$@"; do
		[ -x "$f" ] || { echo "missing $f: build the release preset first" >&2; exit 1; }
	done
}

# Sets work to a new directory named after $1, in memory where possible so
# that written files measure the program, not the disk; sink (where
# output nobody reads goes) to a file in it.
workdir() {
	local top=/dev/shm
	[ -d "$top" ] && [ -w "$top" ] || top=${TMPDIR:-/tmp}
	work=$(mktemp -d "$top/halvorp-$1.XXXXXX")
	trap 'rm -rf "$work"' EXIT
	sink=$work/out
}

# Sets null, and sink with it, to a null device of the run's own (mknod, as
# root).
nulldev() {
	null=$work/null
	mknod "$null" c 1 3 || { echo "cannot make a null device in $work (run as root)" >&2; exit 1; }
	sink=$null
}

# Copies program $1 into the work directory's folder $2 and prints the
# copy's path: a file the linker has just written starts slower than a copy
# of it (by some 5% on the development machine), so every program timed
# runs from the same kind of file.
private() {
	mkdir -p "$work/$2"
	cp "$1" "$work/$2/"
	echo "$work/$2/${1##*/}"
}

# Runs every command of the name|command lines in $1; a failing one would
# time its error path.
succeed() {
	local name cmd
	while IFS='|' read -r name cmd; do
		$cmd >"$sink" 2>"$work/err" || {
			echo "fails: $name: $(head -c 300 "$work/err")" >&2
			exit 1
		}
	done <"$1"
}

# $2 hyperfine rounds over the name|command lines in $1, each in a new
# random order, so that the machine's drift falls on every command alike;
# the rest are hyperfine's options.  Round R's results: $work/roundR.json.
timerounds() {
	local cases=$1 n=$2 r name cmd args
	shift 2
	for r in $(seq "$n"); do
		args=()
		while IFS='|' read -r name cmd; do
			args+=(-n "$name" "$cmd")
		done < <(shuf "$cases")
		hyperfine --style none "$@" --export-json "$work/round$r.json" "${args[@]}" \
			>"$work/hyperfine.log" 2>&1
	done
}

# The largest resident size in KiB (GNU time) of $1 runs of the rest.
peak() {
	local k=$1 best=0 kb
	shift
	for _ in $(seq "$k"); do
		/usr/bin/time -v -o "$work/time.txt" "$@" >"$sink" 2>&1
		kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
		[ "$kb" -gt "$best" ] && best=$kb
	done
	echo "$best"
}

# name|peak lines of $2 runs of each of the name|command lines in $1.
peaks() {
	local name cmd
	while IFS='|' read -r name cmd; do
		echo "$name|$(peak "$2" $cmd)"
	done <"$1"
}

# Runs the Python on standard input after a prologue that reads the $1
# rounds: times (every run of each command), byround (each round's median
# of each command), order (the names of $work/cases) and table(NAME) (a
# name|number file of the work directory).  The script's own arguments
# follow $1, from sys.argv[3] on.
report() {
	{
		cat <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times, byround = {}, []
for r in range(1, rounds + 1):
    one = {}
    for res in json.load(open(f"{work}/round{r}.json"))["results"]:
        times.setdefault(res["command"], []).extend(res["times"])
        one[res["command"]] = statistics.median(res["times"])
    byround.append(one)
order = [line.split("|")[0] for line in open(f"{work}/cases")]
def table(name):
    return {k: int(v) for k, v in (l.rstrip("\n").split("|") for l in open(f"{work}/{name}"))}
def basetable(rss=None):
    """Each row beside its base's (BASE=DIR): this/base is the median over
    the rounds of the ratio within each round."""
    rows = [n for n in order if n + " base" in times]
    if not rows:
        return
    print()
    print("| row | ms | base ms | this/base |" + (" peak RSS MiB | base MiB |" if rss else ""))
    print("|---|---:|---:|---:|" + ("---:|---:|" if rss else ""))
    for n in rows:
        b = n + " base"
        ratio = statistics.median(o[n] / o[b] for o in byround)
        ms = lambda k: f"{statistics.median(times[k]) * 1e3:.{3 if times[k][0] < 0.01 else 1}f}"
        line = f"| {n} | {ms(n)} | {ms(b)} | {ratio:.3f} |"
        if rss:
            line += f" {rss[n] / 1024:.2f} | {rss[b] / 1024:.2f} |"
        print(line)
PY
		cat
	} | python3 - "$work" "$@"
}

# With BASE=DIR (a release build of another version, e.g. main before a
# branch's work): basebin, a private copy of DIR/halvorp, and this build's
# copy in bin (both copied alike); else basebin empty.
basebuild() {
	basebin=""
	[ -n "${BASE:-}" ] || return 0
	[ -x "$BASE/halvorp" ] || { echo "missing $BASE/halvorp" >&2; exit 1; }
	basebin=$(private "$BASE/halvorp" base)
}

# With a base: a row "NAME base" after each row of $1 that runs $bin, the
# same command with the base's program.
addbase() {
	[ -n "$basebin" ] || return 0
	local name cmd
	while IFS='|' read -r name cmd; do
		echo "$name|$cmd"
		[[ " $cmd " == *" $bin "* ]] && echo "$name base|${cmd/$bin/$basebin}"
	done <"$1" >"$1.base"
	mv "$1.base" "$1"
}

# Each "NAME base" row of $1 writes what its row writes: standard output,
# standard error and the files its output options name.
samebase() {
	[ -n "$basebin" ] || return 0
	local name cmd other k
	while IFS='|' read -r name cmd; do
		[[ "$name" == *" base" ]] || continue
		other=$(grep -m1 "^${name% base}|" "$1" | cut -d'|' -f2-)
		for k in base this; do
			local run=$cmd
			[ "$k" = this ] && run=$other
			$run >"$work/same.$k.out" 2>"$work/same.$k.err" || true
			for f in $(grep -oE -- '(-u|--svg|--report|--residuals|--rtt-plot) [^ ]+' <<<"$run" |
				cut -d' ' -f2); do
				cat "$f" >>"$work/same.$k.out" 2>/dev/null || true
			done
		done
		cmp -s "$work/same.base.out" "$work/same.this.out" &&
			cmp -s "$work/same.base.err" "$work/same.this.err" || {
			echo "not the same output as the base: ${name% base}" >&2
			exit 1
		}
	done <"$1"
}
