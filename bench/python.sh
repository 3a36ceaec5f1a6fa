#!/usr/bin/env bash
# The Python module against the command line on the 1,000,000-leaf random
# Newick tree of newick.sh (bench/gennwk), rooted at its midpoint and on
# its clade of 100,000 leaves (-o numbers; outgroup= the same ints):
# `halvorp FILE` (process start included, standard output to a null
# device), halvorp.root_file(FILE) and halvorp.root(text), the text read
# before the clock starts (interpreter start and import excluded).  Each
# round times the three once, in a new random order, after one warm-up;
# times are medians, a ratio the median over the rounds of the ratio
# within each.  Peak memory, the largest of three runs: the command
# line's resident size (GNU time); the module's, of a fresh interpreter making one call less
# that of one making none (after the import, and the text read for
# root), set against the command line's plus the text's size.
#
#   bench/python.sh [BUILD_DIR]        (default: build/release)
#
# Needs the module where pip put it (SITE, default build/python/site, as
# tests/run.sh installs it), GNU time and python3.  ROUNDS (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
programs "$@"
gen=$build/bench/gennwk
site=${SITE:-build/python/site}
need /usr/bin/time /usr/bin/python3
built "$bin" "$gen"
[ -f "$site/halvorp/__init__.py" ] || { echo "missing the module in $site: tests/run.sh installs it" >&2; exit 1; }
workdir pybench
nulldev
leaves=1000000
clade=100000
"$gen" random $leaves 1 15 -c $clade "$work/random.clade" >"$work/random.nwk"
read -r first last <"$work/random.clade"

PYTHONPATH=$site /usr/bin/python3 - "$bin" "$work" "$null" "$first" "$last" "${ROUNDS:-5}" <<'PY'
import os, random, resource, statistics, subprocess, sys, time
import halvorp

bin, work, null, first, last, rounds = sys.argv[1:]
first, last, rounds = int(first), int(last), int(rounds)
path = os.path.join(work, "random.nwk")
with open(path, "rb") as f:
    text = f.read()
clade = list(range(first, last + 1))
rows = [("midpoint", [], {}), ("clade", ["-o"] + [str(k) for k in clade], {"outgroup": clade})]

def cli(args):
    with open(null, "wb") as out:
        subprocess.run([bin, path] + args, stdout=out, check=True)

# The same bytes first.
for name, args, kw in rows:
    want = subprocess.run([bin, path] + args, capture_output=True, check=True).stdout
    assert halvorp.root_file(path, **kw).text.encode() == want, name
    assert halvorp.root(text, **kw).text.encode() == want, name

def peak(args):
    """Largest resident size in KiB (GNU time, whose child starts small):
    the command line's, or the module's less that of the same interpreter
    making no call (the text read, for root)."""
    if args[0] == "cli":
        p = subprocess.run(["/usr/bin/time", "-f", "%M", bin, path] + args[1], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, check=True, text=True)
        return int(p.stderr.strip().split("\n")[-1])
    code = ("import sys, halvorp\n"
            "p, kind, call, kw = sys.argv[1], sys.argv[2], sys.argv[3] == 'call', eval(sys.stdin.read())\n"
            "t = open(p, 'rb').read() if kind == 'root' else None\n"
            "if call:\n"
            "    r = halvorp.root(t, **kw) if t is not None else halvorp.root_file(p, **kw)\n")
    kib = []
    for call in ("call", "none"):
        p = subprocess.run(["/usr/bin/time", "-f", "%M", sys.executable, "-c", code, path, args[0], call],
                           input=repr(args[1]), capture_output=True, check=True, text=True)
        kib.append(int(p.stderr.strip().split("\n")[-1]))
    return kib[0] - kib[1]

print("| root | command line ms | root_file ms | ratio | root(text) ms | ratio "
      "| command line peak MiB | root_file +MiB | root(text) +MiB | limit MiB |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for name, args, kw in rows:
    runs = {"cli": lambda: cli(args), "file": lambda: halvorp.root_file(path, **kw),
            "text": lambda: halvorp.root(text, **kw)}
    for f in runs.values():
        f()
    times = {k: [] for k in runs}
    for _ in range(rounds):
        order = list(runs)
        random.shuffle(order)
        for k in order:
            t = time.perf_counter()
            runs[k]()
            times[k].append(time.perf_counter() - t)
    med = {k: statistics.median(v) * 1e3 for k, v in times.items()}
    ratio = {k: statistics.median(a / b for a, b in zip(times[k], times["cli"])) for k in ("file", "text")}
    mib = lambda kib: kib / 1024
    c, f, t = (max(peak((k, a)) for _ in range(3)) for k, a in (("cli", args), ("file", kw), ("root", kw)))
    print("| %s | %.0f | %.0f | %.2f | %.0f | %.2f | %.1f | %.1f | %.1f | %.1f |" % (
        name, med["cli"], med["file"], ratio["file"], med["text"], ratio["text"],
        mib(c), mib(f), mib(t), mib(c) + len(text) / 2**20))
PY
