#!/usr/bin/python3
"""The --newick output read back by two real tree readers.

Usage: readers_test.py PROGRAM

Trees in every mode, with leaf names that hold blanks, quotes, parentheses,
colons and commas, are written by PROGRAM with --newick (with and without
-id, -nobranch, -name and -l) and read by Bio.Phylo and DendroPy. Both must
get back every leaf name exactly, the clades of the rooted tree, every
length equal to the stored single-precision value and every label (support
value or node number) on the branch that carried it. The expected tree is
worked out here from the topology file alone.

Bio.Phylo (1.80, as Debian ships it) misreads a doubled quote inside a
quoted label ('it''s' comes back as s), so trees whose names hold a quote
are checked with DendroPy alone. DendroPy (4.5.2) in turn takes a quoted
label that is just one of ( ) , : ; for that punctuation, so no name is.

Exits 77 (reported as skipped) when the readers are not installed, except
under CI, where that is a failure.
"""

import ctypes
import io
import os
import random
import struct
import subprocess
import sys
import tempfile

from treereaders import need, randshape

dendropy, Phylo = need("dendropy", "Bio.Phylo")

PROG = sys.argv[1]

_libc = ctypes.CDLL(None)
_libc.strtof.restype = ctypes.c_float
_libc.strtof.argtypes = [ctypes.c_char_p, ctypes.c_void_p]


def stored(text):
    """A length or figure as the program stores it: read by strtof."""
    return _libc.strtof(text.encode(), None)


def single(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def shortname(name):
    last = name.rfind("_")
    return name if last < 2 else name[2:last]


class Topo:
    """An unrooted tree: leaves 1..n, internal nodes n+1..2n-2, branches as
    (a, b, length text, support text or None), and the support values the
    program derives from them."""

    def __init__(self, names, branches, mode, first, supports):
        self.names = names
        self.n = len(names)
        self.branches = branches
        self.mode = mode
        self.first = first
        self.supports = supports  # branch index -> support value

    def text(self):
        lines = [self.first]
        lines += [f"{i} {nm}" for i, nm in enumerate(self.names, 1)]
        for a, b, ln, sup in self.branches:
            lines.append(f"{a} and {b} {ln}" + ("" if sup is None else f" {sup}"))
        return "\n".join(lines) + "\n"

    def adjacency(self):
        adj = {}
        for k, (a, b, _, _) in enumerate(self.branches):
            adj.setdefault(a, []).append((b, k))
            adj.setdefault(b, []).append((a, k))
        return adj

    def side(self, adj, node, away):
        """Leaves reached from node without crossing to away."""
        out, stack = set(), [(node, away)]
        while stack:
            x, frm = stack.pop()
            if x <= self.n:
                out.add(x)
            stack += [(y, x) for y, _ in adj[x] if y != frm]
        return out

    def expected(self, rootb, opts):
        """cluster of leaf numbers -> (length, label) for every node but the
        top level, the tree being hung from rootb."""
        adj = self.adjacency()
        idn, nob = "-id" in opts, "-nobranch" in opts
        low = int(opts[opts.index("-l") + 1]) if "-l" in opts else 0
        want = {}
        stack = [(rootb, None)]
        while stack:
            x, frm = stack.pop()
            for y, k in adj[x]:
                if y == frm:
                    continue
                stack.append((y, x))
                length = stored(self.branches[k][2]) if (idn or not nob) else None
                label = None
                if y > self.n:
                    if idn:
                        label = y
                    elif not nob and self.mode and self.supports[k] >= low:
                        label = self.supports[k]
                want[frozenset(self.side(adj, y, x))] = (length, label)
        return want


HOSTILE = ["Homo sapiens", "Pan  troglodytes", "a(b)c", "x:y", "p,q", "semi;colon",
           "[bracketed]", "under_score", "p_AB012345_gene", "q_X_Y_Z", "ab_cd",
           'say "hi"', "eq=ual", "{brace}", "r_M1_", "plain", "AB012345.1", "-dash",
           "123", "caf\u00e9", "tab\there", "x+y/z*#&!"]
QUOTED = ["it's", "'quoted'", "O'Brien_1", "a''b", "x'(y)':z"]


def names_for(n, rng, quotes):
    """n distinct names, also distinct once shortened by -name."""
    pool = HOSTILE + (QUOTED if quotes else [])
    chars = "abcXYZ09 _(),:;'\"[]=-." if quotes else "abcXYZ09 _(),:;\"[]=-."
    names, shorts = [], set()
    while len(names) < n:
        if pool and rng.random() < 0.6:
            nm = pool.pop(rng.randrange(len(pool)))
        else:
            nm = "".join(rng.choice(chars) for _ in range(rng.randint(1, 12))).strip()
        if not nm or nm in names or shortname(nm) in shorts or nm in "(),:;":
            continue
        if shortname(nm) in ("(", ")", ",", ":", ";"):
            continue
        names.append(nm)
        shorts.add(shortname(nm))
    if quotes and not any("'" in nm for nm in names):
        names[0] = "it's"
    return names


def make(mode, n, rng, quotes):
    names = names_for(n, rng, quotes)
    branches, supports = [], {}
    nboot = 1000
    first = {0: f"{n} sequences", 1: f"{n} sequences {nboot} bootstraping",
             2: f"{n} sequences", 3: f"{n} sequences ratetest", 4: f"{n} otus 7 ties"}[mode]
    lengths = ["0.1", "1234.56789", "0.0000004", "0", "-0.05", "1e-30", "0.1234567",
               "2.5", "0.001", "98.7"]
    for k, (a, b) in enumerate(randshape(n, rng)):
        ln = rng.choice(lengths) if rng.random() < 0.5 else f"{rng.uniform(0, 2):.6f}"
        sup = None
        if mode == 1:
            c = rng.randint(0, nboot)
            sup, supports[k] = str(c), c * 100 // nboot
        elif mode == 4:
            c = rng.randint(0, 7)
            sup, supports[k] = str(c), c
        elif mode in (2, 3):
            if rng.random() < 0.3:
                sup, supports[k] = "0.01 --%", -1
            else:
                conf = f"{rng.uniform(0, 100):.2f}"
                sup, supports[k] = f"0.02 {conf}%", int(stored(conf))
        branches.append((a, b, ln, sup))
    return Topo(names, branches, mode, first, supports)


def roots(t, rng):
    """(outgroup arguments, rootb) pairs: one leaf, and a clade."""
    adj = t.adjacency()
    leaf = rng.randint(1, t.n)
    out = [([str(leaf)], adj[leaf][0][0])]
    inner = [(a, b) for a, b, _, _ in t.branches if a > t.n and b > t.n]
    if inner:
        a, b = rng.choice(inner)
        if rng.random() < 0.5:
            a, b = b, a
        clade = t.side(adj, a, b)
        out.append(([str(x) for x in sorted(clade)], b))
    return out


def bio_read(text):
    tree = Phylo.read(io.StringIO(text), "newick")
    got = {}

    def walk(c):
        for ch in c.clades:
            leaves = frozenset(x.name or "" for x in ch.get_terminals())
            label = None
            if ch.clades:
                if ch.confidence is not None:
                    label = ch.confidence
                elif ch.name is not None:
                    label = ch.name
            got[leaves] = (ch.branch_length, label)
            walk(ch)

    walk(tree.root)
    return len(tree.root.clades), got


def dendropy_read(text):
    tree = dendropy.Tree.get(data=text, schema="newick",
                             taxon_namespace=dendropy.TaxonNamespace(is_case_sensitive=True),
                             case_sensitive_taxon_labels=True)
    got = {}
    for nd in tree.preorder_node_iter():
        if nd is tree.seed_node:
            continue
        leaves = frozenset((x.taxon.label if x.taxon else "") or "" for x in nd.leaf_nodes())
        got[leaves] = (nd.edge.length, None if nd.is_leaf() else nd.label)
    return len(tree.seed_node.child_nodes()), got


failures = 0


def check(what, reader, ntop, got, want):
    global failures
    problems = []
    if ntop != 3:
        problems.append(f"top level has {ntop} members")
    if set(got) != set(want):
        problems.append(f"clades differ: missing {set(want) - set(got)}, "
                        f"extra {set(got) - set(want)}")
    for c in set(got) & set(want):
        (gl, glab), (wl, wlab) = got[c], want[c]
        if (gl is None) != (wl is None) or (gl is not None and single(gl) != wl):
            problems.append(f"length of {set(c)}: read {gl}, stored {wl}")
        if wlab is None:
            if glab not in (None, ""):
                problems.append(f"label of {set(c)}: read {glab!r}, none written")
        elif glab is None or float(glab) != wlab:
            problems.append(f"label of {set(c)}: read {glab!r}, want {wlab}")
    if problems:
        failures += 1
        print(f"FAIL {what} [{reader}]:\n  " + "\n  ".join(problems[:5]))


def run(t, args, tmp):
    path = os.path.join(tmp, "tree.txt")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(t.text())
    p = subprocess.run([PROG, path, "--newick"] + args, capture_output=True)
    if p.returncode != 0:
        raise SystemExit(f"{PROG} {' '.join(args)} failed: {p.stdout!r}")
    out = p.stdout.decode("utf-8")
    tree = out[out.index("("):] if out.startswith("(") else out[out.index("\n(") + 1:]
    if tree.count("\n") != 1 or not tree.endswith(");\n"):
        raise SystemExit(f"not one line ending in ');': {tree!r}")
    return tree


def compare(what, t, tree, rootb, opts, quotes):
    display = (lambda x: shortname(t.names[x - 1])) if "-name" in opts else \
        (lambda x: t.names[x - 1])
    want = {frozenset(display(x) for x in c): v for c, v in t.expected(rootb, opts).items()}
    check(what, "DendroPy", *dendropy_read(tree), want)
    if not quotes:
        check(what, "Bio.Phylo", *bio_read(tree), want)


OPTIONS = [[], ["-id"], ["-nobranch"], ["-id", "-nobranch"], ["-name"], ["-l", "50"],
           ["-l", "-1"], ["-name", "-id", "-l", "90"]]


def main():
    rng = random.Random(2017)
    runs = 0
    with tempfile.TemporaryDirectory() as tmp:
        for mode in range(5):
            for quotes in (False, True):
                for opts in OPTIONS:
                    t = make(mode, rng.randint(5, 24), rng, quotes)
                    for outgroup, rootb in roots(t, rng):
                        args = opts + ["-o"] + outgroup
                        tree = run(t, args, tmp)
                        compare(f"mode {mode} {' '.join(args)}", t, tree, rootb, opts, quotes)
                        runs += 1

        # The support-values review of 2017: ((C,D)10,(A,(B,X)30)20,E), in
        # bootstrap form and rooted on X. Each support must stay with its
        # branch, that is with the same split of the leaves.
        names = ["A", "B", "C", "D", "E", "X"]
        br = [(3, 7, "1.0", "100"), (4, 7, "1.0", "100"), (7, 10, "0.001", "10"),
              (1, 8, "1.0", "100"), (8, 9, "0.01", "30"), (8, 10, "0.1", "20"),
              (2, 9, "1.0", "100"), (6, 9, "1.0", "100"), (5, 10, "1.0", "100")]
        t = Topo(names, br, 1, "6 sequences 100 bootstraping",
                 {k: int(b[3]) for k, b in enumerate(br)})
        tree = run(t, ["-o", "6"], tmp)
        compare("support review tree", t, tree, 9, [], False)
        splits = {frozenset("CD"): 10, frozenset("CDE"): 20, frozenset("ACDE"): 30}
        for reader, (_, got) in (("DendroPy", dendropy_read(tree)), ("Bio.Phylo", bio_read(tree))):
            labels = {c: float(v[1]) for c, v in got.items() if v[1] not in (None, "")}
            if labels != {c: float(v) for c, v in splits.items()}:
                global failures
                failures += 1
                print(f"FAIL support review tree [{reader}]: {labels} in {tree!r}")
        runs += 1

    print(f"{runs - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
