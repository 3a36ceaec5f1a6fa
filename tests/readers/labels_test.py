#!/usr/bin/python3
"""--labels names and --labels support read back by Bio.Phylo and DendroPy.

Usage: labels_test.py PROGRAM FIXTURES

A taxonomy-labelled tree and a bootstrap tree are rooted on every leaf and
on a clade deep in the tree, with and without --binary-root, under both
modes. Under names each internal name must stay on its node: the node's
branches cut the leaves the same ways as in the input, and a new root node
has none; under support each label must stay on its branch: the clade under
it is split off as in the input. Hominini must hold exactly its two taxa.

Exits 77 (reported as skipped) when the readers are not installed, except
under CI, where that is a failure.
"""

import io
import os
import subprocess
import sys

from treereaders import need

dendropy, Phylo = need("dendropy", "Bio.Phylo")

PROG, FIXTURES = sys.argv[1], sys.argv[2]
TREES = {"newick-hominini-names.nwk": [["Homo_sapiens", "Pan_troglodytes"]],
         "newick-ladder-supports.nwk": [["A", "B"]]}
HOMININI = frozenset({"Homo_sapiens", "Pan_troglodytes"})


def norm(label):
    if label is None or label == "":
        return None
    try:
        return repr(float(label))
    except (TypeError, ValueError):
        return str(label)


# A generic tree: children lists, leaf names, labels; read by either reader.
def from_bio(text):
    tree = Phylo.read(io.StringIO(text), "newick")
    kids, names, labels = [], [], []

    def add(c):
        k = len(kids)
        kids.append([])
        names.append(c.name if not c.clades else None)
        lab = None
        if c.clades:
            lab = c.name if c.name is not None else c.confidence
        labels.append(norm(lab))
        return k

    stack = [(tree.root, add(tree.root))]
    while stack:
        c, k = stack.pop()
        for ch in c.clades:
            j = add(ch)
            kids[k].append(j)
            stack.append((ch, j))
    return kids, names, labels


def from_dendropy(text):
    tree = dendropy.Tree.get(data=text, schema="newick", preserve_underscores=True,
                             taxon_namespace=dendropy.TaxonNamespace(is_case_sensitive=True),
                             case_sensitive_taxon_labels=True)
    index, kids, names, labels = {}, [], [], []
    for nd in tree.preorder_node_iter():
        index[nd] = len(kids)
        kids.append([])
        names.append(nd.taxon.label if nd.is_leaf() else None)
        labels.append(None if nd.is_leaf() else norm(nd.label))
        if nd.parent_node is not None:
            kids[index[nd.parent_node]].append(index[nd])
    return kids, names, labels


def views(kids, names):
    """Each node's leaves below it, and the unrooted split of each branch."""
    n = len(kids)
    below = [None] * n
    for v in reversed(range(n)):   # children come after their parent
        below[v] = frozenset([names[v]]) if not kids[v] else frozenset().union(
            *(below[c] for c in kids[v]))
    every = below[0]
    ref = min(every)

    def split(s):
        return s if ref not in s else every - s
    return below, split


def nodes(kids, names, labels, asnames):
    """Name -> the splits of the node's branches (the top's included, asnames);
    label -> the splits of the branches it is on."""
    below, split = views(kids, names)
    parent = {c: v for v in range(len(kids)) for c in kids[v]}
    bynode, bybranch = {}, {}
    for v in range(len(kids)):
        if not kids[v]:
            continue
        cuts = {split(below[c]) for c in kids[v]}
        if v in parent:
            cuts.add(split(below[v]))
        if labels[v] is not None and asnames:
            if labels[v] in bynode:
                fail(f"name {labels[v]} on two nodes")
            bynode[labels[v]] = frozenset(cuts)
        if labels[v] is not None and v != 0:
            bybranch.setdefault(labels[v], set()).add(split(below[v]))
    return bynode, bybranch, below


failures = 0


def fail(msg):
    global failures
    failures += 1
    print("FAIL:", msg)


def main():
    runs = 0
    for fixture, clades in TREES.items():
        with open(os.path.join(FIXTURES, fixture)) as f:
            text = f.read()
        base = from_dendropy(text)
        inname, inbranch, _ = nodes(*base, True)
        leaves = sorted(n for n in base[1] if n)
        for og in [[x] for x in leaves] + clades:
            for binary in ([], ["--binary-root"]):
                for mode in ("names", "support"):
                    args = [PROG, "--from", "newick", "-", "--newick", "--labels", mode] + binary
                    for x in og:
                        args += ["--outgroup", x]
                    p = subprocess.run(args, input=text, capture_output=True, text=True)
                    what = f"{fixture} {mode} {' '.join(binary)} on {og}"
                    if p.returncode:
                        fail(f"{what}: status {p.returncode}: {p.stderr}")
                        continue
                    for reader, read in (("Bio.Phylo", from_bio), ("DendroPy", from_dendropy)):
                        runs += 1
                        kids, names, labels = read(p.stdout)
                        name, branch, below = nodes(kids, names, labels, mode == "names")
                        if mode == "names":
                            if name != inname:
                                fail(f"{what} ({reader}): names moved: {p.stdout}")
                            if binary and labels[0] is not None:
                                fail(f"{what} ({reader}): the new root is named")
                        else:
                            if branch != inbranch:
                                fail(f"{what} ({reader}): labels left their branches: {p.stdout}")
                        if "Hominini" in inname and not set(og) & HOMININI:
                            got = [below[v] for v in range(len(kids)) if labels[v] == "Hominini"]
                            if got != [HOMININI]:
                                fail(f"{what} ({reader}): Hominini holds {got}")
    print(f"{runs} trees read back, {failures} failures")
    return 1 if failures else 0


sys.exit(main())
