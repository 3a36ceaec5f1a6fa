#!/usr/bin/python3
"""The --binary-root output read back by Bio.Phylo and DendroPy.

Usage: binary_root_test.py PROGRAM

Random trees in every mode are rooted on a leaf, on a clade and by the
midpoint, written with --newick --binary-root (with and without -id, -l
and -nobranch) and read as rooted trees. Both readers must find a root
with two children whose leaf sets are the two sides of one branch of the
unrooted tree, that branch's length split between them so that the two
single-precision halves add up to it exactly (in half each for an
outgroup), its label on each half that is an internal node (the support
value, or under -id the half's node number), and every other node as the
plain --newick output has it. For midpoint rooting the root lies as far
from one end of the longest leaf-to-leaf path as from the other, within
single-precision rounding; the longest paths are found here from the
topology file alone. The same output read back as Newick input
(--from newick, rooted by number, by name and by the midpoint) gets
halves that add up to the root branch's length: exactly in decimal
(Python's decimal) where every length of the input is a plain decimal of
at most 15 significant digits, else in decimal or as doubles (the
lengths of the root's path may all be plain).

Exits 77 (reported as skipped) when the readers are not installed, except
under CI, where that is a failure.
"""

import decimal
import io
import os
import re
import random
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readers_test as rt  # noqa: E402  (exits 77 when the readers are missing)

import dendropy  # noqa: E402
from Bio import Phylo  # noqa: E402


def positive(t, rng):
    """The same tree with lengths above zero, so that the midpoint is a
    point of the tree."""
    br = [(a, b, ln if not ln.startswith("-") and rt.stored(ln) > 0 else
           f"{rng.uniform(0.01, 3):.5f}", sup) for a, b, ln, sup in t.branches]
    return rt.Topo(t.names, br, t.mode, t.first, t.supports)


def dendropy_root(text):
    tree = dendropy.Tree.get(data=text, schema="newick", rooting="default-rooted",
                             taxon_namespace=dendropy.TaxonNamespace(is_case_sensitive=True),
                             case_sensitive_taxon_labels=True)
    halves = []
    for ch in tree.seed_node.child_nodes():
        leaves = frozenset(x.taxon.label for x in ch.leaf_nodes())
        halves.append((leaves, ch.edge.length, None if ch.is_leaf() else ch.label))
    depth = {}
    for nd in tree.preorder_node_iter():
        if nd is not tree.seed_node:
            depth[nd] = depth[nd.parent_node] + (nd.edge.length or 0.0)
        else:
            depth[nd] = 0.0
    tips = {nd.taxon.label: depth[nd] for nd in tree.leaf_node_iter()}
    return tree.is_rooted, halves, rt.dendropy_read(text)[1], tips


def bio_root(text):
    tree = Phylo.read(io.StringIO(text), "newick", rooted=True)
    halves = []
    for ch in tree.root.clades:
        leaves = frozenset(x.name for x in ch.get_terminals())
        label = None
        if ch.clades:
            label = ch.confidence if ch.confidence is not None else ch.name
        halves.append((leaves, ch.branch_length, label))
    tips = {x.name: tree.distance(tree.root, x) for x in tree.get_terminals()}
    return tree.rooted, halves, rt.bio_read(text)[1], tips


def longest(t):
    """Pairs of leaves at the longest distance (within rounding), from the
    file's stored lengths."""
    adj = t.adjacency()
    dist = {}
    for x in range(1, t.n + 1):
        stack, seen = [(x, 0.0)], {x}
        while stack:
            y, d = stack.pop()
            if y <= t.n and y != x:
                dist[(x, y)] = d
            for z, k in adj[y]:
                if z not in seen:
                    seen.add(z)
                    stack.append((z, d + rt.stored(t.branches[k][2])))
    m = max(dist.values())
    return m, [p for p, d in dist.items() if d >= m - 1e-6 * m]


failures = 0


def fail(what, reader, msg):
    global failures
    failures += 1
    print(f"FAIL {what} [{reader}]: {msg}")


def check(what, t, tree, opts, midpoint, rootb=None):
    idn, nob = "-id" in opts, "-nobranch" in opts
    low = int(opts[opts.index("-l") + 1]) if "-l" in opts else 0
    lengths = idn or not nob
    names = {nm: i for i, nm in enumerate(t.names, 1)}
    adj = t.adjacency()
    for reader, read in (("DendroPy", dendropy_root), ("Bio.Phylo", bio_root)):
        rooted, halves, got, tips = read(tree)
        if not rooted or len(halves) != 2:
            fail(what, reader, f"rooted {rooted}, {len(halves)} children at the root: {tree}")
            continue
        (sa, la, laba), (sb, lb, labb) = halves
        side = frozenset(names[x] for x in sa)
        # the root branch: the one branch whose side is roota's leaves
        found = [(a, b, k) for k, (a, b, _, _) in enumerate(t.branches)
                 for a, b in ((a, b), (b, a)) if t.side(adj, a, b) == side]
        if len(found) != 1 or set(sa) | set(sb) != set(t.names) or sa & sb:
            fail(what, reader, f"the root's children are not the two sides of a branch: {tree}")
            continue
        a, b, k = found[0]
        if rootb is not None and b != rootb:
            fail(what, reader, f"root branch {a}-{b}, the outgroup's is on {rootb}")
        whole = rt.stored(t.branches[k][2])
        if not lengths:
            if la is not None or lb is not None:
                fail(what, reader, f"halves {la}, {lb} with lengths left out")
        elif rt.single(la) + rt.single(lb) != whole:
            fail(what, reader, f"halves {la} + {lb} != {whole}")
        elif not midpoint and rt.single(la) != rt.single(lb):
            fail(what, reader, f"outgroup halves {la}, {lb} differ")
        # the label of the root branch on each internal half
        for end, lab in ((a, laba), (b, labb)):
            if end <= t.n:
                continue
            if idn:
                want = end
            elif not nob and t.mode and t.supports[k] >= low:
                want = t.supports[k]
            else:
                want = None
            if (want is None and lab not in (None, "")) or \
                    (want is not None and (lab is None or float(lab) != want)):
                fail(what, reader, f"label on half {end}: {lab!r}, want {want}")
        # every node below the halves as the tree hung from b has it
        want = t.expected(b, opts)
        want.pop(side)
        below = {c: v for c, v in got.items() if c not in (sa, sb)}
        wantn = {frozenset(t.names[x - 1] for x in c): v for c, v in want.items()}
        if set(below) != set(wantn):
            fail(what, reader, "clades below the halves differ")
        else:
            for c, (gl, glab) in below.items():
                wl, wlab = wantn[c]
                if (gl is None) != (wl is None) or (gl is not None and rt.single(gl) != wl):
                    fail(what, reader, f"length of {set(c)}: {gl}, stored {wl}")
        if midpoint and lengths:
            m, pairs = longest(t)
            tol = 1e-6 * max(1.0, m)
            if not any(abs(tips[t.names[x - 1]] - tips[t.names[y - 1]]) <= tol and
                       abs(tips[t.names[x - 1]] - m / 2) <= tol for x, y in pairs):
                x, y = pairs[0]
                fail(what, reader, f"root at {tips[t.names[x - 1]]} and {tips[t.names[y - 1]]} "
                     f"from the ends of a longest path ({m}): {tree}")


def newick_run(text, args, tmp):
    path = os.path.join(tmp, "in.tre")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    p = rt.subprocess.run([rt.PROG, "--from", "newick", path, "--binary-root"] + args,
                          capture_output=True)
    if p.returncode != 0:
        raise SystemExit(f"--from newick {' '.join(args)} failed: {p.stderr!r}")
    return p.stdout.decode("utf-8")


def exact(x):
    """The decimal a reader's double was read from: a length of at most 15
    significant digits reads back as its shortest text."""
    return decimal.Decimal(repr(x))


PLAIN = re.compile(r"[0-9]+(\.[0-9]+)?")


def plain_lengths(text):
    """Whether every length of a strict Newick text (labels quoted where
    they hold a ':') is a plain decimal of at most 15 significant digits."""
    unquoted = re.sub(r"'([^']|'')*'", "''", text)
    for m in re.finditer(r":([^,();\[]*)", unquoted):
        s = m.group(1)
        if not PLAIN.fullmatch(s) or len(s.replace(".", "").lstrip("0")) > 15:
            return False
    return True


exact_checked = 0


def check_newick(what, text, tree, midpoint):
    """Newick input: the halves of the input's root branch add up to its
    length exactly in decimal, its label is on each internal half, and a
    midpoint lies halfway along a longest path."""
    _, inp = rt.dendropy_read(text)
    allnames = set().union(*inp)
    for reader, read in (("DendroPy", dendropy_root), ("Bio.Phylo", bio_root)):
        rooted, halves, _, tips = read(tree)
        if not rooted or len(halves) != 2:
            fail(what, reader, f"{len(halves)} children at the root: {tree}")
            continue
        (sa, la, laba), (sb, lb, labb) = halves
        side = sa if sa in inp else sb if sb in inp else None
        if side is None or sa | sb != allnames:
            fail(what, reader, f"the root's children are not the sides of a branch: {tree}")
            continue
        whole, label = inp[side]
        if plain_lengths(text):
            global exact_checked
            exact_checked += 1
            if exact(la) + exact(lb) != exact(whole):
                fail(what, reader, f"halves {la} + {lb} != {whole} in decimal")
        elif la + lb != whole and exact(la) + exact(lb) != exact(whole):
            # the lengths the split depends on may all be plain
            fail(what, reader, f"halves {la} + {lb} != {whole}")
        for leaves, lab in ((sa, laba), (sb, labb)):
            if len(leaves) > 1 and label not in (None, "") and \
                    (lab is None or float(lab) != float(label)):
                fail(what, reader, f"label {lab!r} on a half, the branch has {label!r}")
        if midpoint:
            # the longest path from the rooted tree's own distances
            rooted_tree = dendropy.Tree.get(data=tree, schema="newick", rooting="default-rooted",
                                            taxon_namespace=dendropy.TaxonNamespace(
                                                is_case_sensitive=True),
                                            case_sensitive_taxon_labels=True)
            pdm = rooted_tree.phylogenetic_distance_matrix()
            taxa = list(rooted_tree.taxon_namespace)
            m, far = max((pdm(x, y), (x.label, y.label)) for x in taxa for y in taxa)
            if abs(tips[far[0]] - tips[far[1]]) > 1e-9 * max(1.0, m):
                fail(what, reader, f"root at {tips[far[0]]} and {tips[far[1]]} from the ends "
                     f"of a longest path ({m}): {tree}")


OPTIONS = [[], ["-id"], ["-l", "50"], ["-nobranch"], ["-id", "-nobranch", "-l", "90"]]


def main():
    rng = random.Random(1616)
    runs = 0
    with tempfile.TemporaryDirectory() as tmp:
        for mode in range(5):
            for opts in OPTIONS:
                for _ in range(3):
                    t = positive(rt.make(mode, rng.randint(3, 24), rng, False), rng)
                    for outgroup, rootb in rt.roots(t, rng):
                        args = opts + ["-o"] + outgroup + ["--binary-root"]
                        check(f"mode {mode} {' '.join(args)}", t, rt.run(t, args, tmp),
                              opts, False, rootb)
                        runs += 1
                    args = opts + ["--binary-root"]
                    check(f"mode {mode} midpoint {' '.join(args)}", t, rt.run(t, args, tmp),
                          opts, True)
                    runs += 1
        # Newick input: the strict output of a topology run, rooted again
        # by leaf numbers, by names and by the midpoint.
        for mode in range(5):
            for _ in range(6):
                t = positive(rt.make(mode, rng.randint(3, 24), rng, False), rng)
                text = rt.run(t, ["-o", "1"], tmp)
                n = len(t.names)
                leaf = rng.randint(1, n)
                for args, mid in ((["-o", str(leaf)], False),
                                  (["--outgroup", t.names[0]], False), ([], True)):
                    check_newick(f"newick mode {mode} {' '.join(args)}", text,
                                 newick_run(text, args, tmp), mid)
                    runs += 1
    if exact_checked < 20:
        fail("newick", "both", f"only {exact_checked} exact halves checked")
    print(f"{runs} runs, {failures} failures, {exact_checked} exact halves")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
