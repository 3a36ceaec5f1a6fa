#!/usr/bin/python3
"""Nexus output read back: DendroPy, Bio.Phylo and R's ape.

Usage: nexus_readers_test.py PROGRAM FIXTURES_DIR

The Nexus files of the end-to-end fixtures (as MrBayes, BEAST, PAUP,
FigTree and TreeBASE write them, rooted ones among them) and generated files (one of 10,000 trees, CRLF line
ends, comments and quoted names) are rooted on named outgroups and at the
midpoint. A scanner of its own here takes input and output apart into
the text between trees and the trees: the text must be the input's byte
for byte but for each tree's rooting comment, now [&R]; each tree must
hold the input tree's taxa, with the outgroup as one member of its top
level. DendroPy (schema "nexus") and Bio.Phylo ("nexus") read the output
of every file (Bio.Phylo where it reads the input: it takes no comment
between a tree's name and '=', which BEAST writes), and ape's read.nexus the --binary-root output: the same
taxa (through TRANSLATE), rooted (ape: is.rooted TRUE), the outgroup a
clade at the root. DendroPy also reads --mark-rooted Newick as rooted.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile

import dendropy
from Bio import Phylo

PROG = sys.argv[1]
FIXTURES = sys.argv[2]
problems = []


def run(args, stdin=None):
    r = subprocess.run([PROG] + args, input=stdin, capture_output=True)
    if r.returncode != 0:
        problems.append(f"{args}: status {r.returncode}: {r.stderr.decode()!r}")
    return r.stdout


# ---------------------------------------------------------------------------
# A Nexus scanner of its own: pieces of text and trees.

BLANKS = b" \t\r\n\v\f"
ENDS = BLANKS + b"()[]{}',;=*\""


def skip_comment(s, i):
    depth = 0
    while True:
        c = s[i:i + 1]
        if c == b"[":
            depth += 1
        elif c == b"]":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1


def skip_quote(s, i):
    i += 1
    while True:
        if s[i:i + 1] == b"'":
            if s[i + 1:i + 2] == b"'":
                i += 2
                continue
            return i + 1
        i += 1


def junk(s, i):
    while i < len(s):
        if s[i:i + 1] in (b" ", b"\t", b"\r", b"\n"):
            i += 1
        elif s[i:i + 1] == b"[":
            i = skip_comment(s, i)
        else:
            break
    return i


def token(s, i):
    if s[i:i + 1] == b"'":
        e = skip_quote(s, i)
        return s[i + 1:e - 1].replace(b"''", b"'").decode(), e
    e = i
    while e < len(s) and s[e:e + 1] not in [bytes([c]) for c in ENDS]:
        e += 1
    return s[i:e].decode(), e


def to_semi(s, i):
    while s[i:i + 1] != b";":
        if s[i:i + 1] == b"[":
            i = skip_comment(s, i)
        elif s[i:i + 1] == b"'":
            i = skip_quote(s, i)
        else:
            i += 1
    return i


def scan(s):
    """(texts, trees): texts[k] precedes trees[k] (the last text ends the
    file); a tree is (its Newick up to its ';', the text between '=' and
    it, the TRANSLATE table)."""
    texts, trees = [], []
    last, i, block, table = 0, 0, None, {}
    i = token(s, junk(s, 0))[1]  # #NEXUS
    while True:
        i = junk(s, i)
        if i >= len(s):
            break
        word, e = token(s, i)
        w = word.lower()
        if not word:
            i = to_semi(s, i) + 1
        elif w == "begin":
            name, e = token(s, junk(s, e))
            block = name.lower()
            if block == "trees":
                table = {}
            i = to_semi(s, e) + 1
        elif w in ("end", "endblock"):
            block = None
            i = to_semi(s, e) + 1
        elif block == "trees" and w == "translate":
            j = junk(s, e)
            while s[j:j + 1] != b";":
                key, j = token(s, j)
                val, j = token(s, junk(s, j))
                table[key] = val
                j = junk(s, j)
                if s[j:j + 1] == b",":
                    j = junk(s, j + 1)
            i = j + 1
        elif block == "trees" and w in ("tree", "utree"):
            j = junk(s, e)
            if s[j:j + 1] == b"*":
                j = junk(s, j + 1)
            eq = junk(s, token(s, j)[1])
            start = junk(s, eq + 1)
            end = to_semi(s, start)
            texts.append(s[last:start])
            trees.append((s[start:end], s[eq + 1:start], dict(table)))
            last = end
            i = end + 1
        else:
            i = to_semi(s, e) + 1
    texts.append(s[last:])
    return texts, trees


def top_sets(newick, table):
    """The taxon sets of the top level's members of a Newick text."""
    s = newick.decode()
    stack, tops, cur = [], [], None
    i = 0

    def name(raw):
        raw = raw.strip()
        if raw.startswith("'"):
            raw = raw[1:-1].replace("''", "'")
        return table.get(raw, raw)

    while i < len(s):
        c = s[i]
        if c == "(":
            stack.append(set())
            i += 1
        elif c in ",)":
            if cur is not None:
                stack[-1] |= cur
                if len(stack) == 1:
                    tops.append(cur)
                cur = None
            if c == ")":
                cur = stack.pop()
            i += 1
        elif c == "[":
            i = s.index("]", i) + 1
        elif c == ":":
            i += 1
            while i < len(s) and s[i] not in ",)[":
                i += 1
        elif c == "'" or c not in " \t\r\n":
            j = i
            if c == "'":
                j = skip_quote(s.encode(), i)
            else:
                while j < len(s) and s[j] not in ",):[":
                    j += 1
            label = s[i:j]
            if cur is None:
                cur = {name(label)}
            i = j
        else:
            i += 1
    return tops


def rooted_mark(between):
    """The text between '=' and the tree as the output must have it."""
    for m in (b"[&U]", b"[&u]", b"[&R]", b"[&r]"):
        k = between.find(m)
        if k >= 0:
            return between[:k] + b"[&R]" + between[k + 4:]
    return between + b"[&R] "


def check_text(label, scanned, out, outgroup):
    """scanned: scan() of the input, with each tree's taxa."""
    ti, tri, taxa = scanned
    to, tro = scan(out)
    if len(tri) != len(tro):
        problems.append(f"{label}: {len(tro)} trees out of {len(tri)}")
        return
    for k in range(len(ti)):
        want = ti[k]
        if k < len(tri):
            between = tri[k][1]
            want = want[:len(want) - len(between)] + rooted_mark(between)
        if to[k] != want:
            problems.append(f"{label}: text before tree {k + 1}: {to[k][-80:]!r}, want {want[-80:]!r}")
            return
    for k, ((_, _, tab), (nout, _, _)) in enumerate(zip(tri, tro)):
        b = top_sets(nout, tab)
        if taxa[k] != set().union(*b):
            problems.append(f"{label}: tree {k + 1}: taxa differ")
        if outgroup and b[0] != set(outgroup):
            problems.append(f"{label}: tree {k + 1}: first member {sorted(b[0])}, want {outgroup}")


# ---------------------------------------------------------------------------
# The readers: each gives, per tree, whether it is rooted, its taxa and
# the taxa of each member of its top level, or None where it cannot read
# the file.  Bio.Phylo keeps a name's quotes, ape also drops its blanks:
# names are compared as norm() makes them.


def norm(name):
    if name.startswith("'") and name.endswith("'") and len(name) > 1:
        name = name[1:-1].replace("''", "'")
    return name.replace(" ", "").replace("'", "")


def summary(rooted, names, sides):
    return (rooted, frozenset(map(norm, names)), [frozenset(map(norm, x)) for x in sides])


def read_dendropy(path):
    try:
        tl = dendropy.TreeList.get(path=path, schema="nexus",
                                   taxon_namespace=dendropy.TaxonNamespace(is_case_sensitive=True),
                                   case_sensitive_taxon_labels=True, preserve_underscores=True)
    except Exception:
        return None
    return [summary(t.is_rooted, [x.taxon.label for x in t.leaf_node_iter()],
                    [[x.taxon.label for x in c.leaf_nodes()] for c in t.seed_node.child_nodes()])
            for t in tl]


def read_biophylo(path):
    try:
        trees = list(Phylo.parse(path, "nexus"))
    except Exception:
        return None
    return [summary(t.rooted, [x.name for x in t.get_terminals()],
                    [[x.name for x in c.get_terminals()] for c in t.root.clades]) for t in trees]


APE = r"""
args <- commandArgs(trailingOnly = TRUE)
trees <- tryCatch(suppressWarnings(ape::read.nexus(args[1])), error = function(e) quit(status = 3))
if (inherits(trees, "phylo")) trees <- list(trees)
for (i in seq_along(trees)) {
  t <- trees[[i]]
  root <- ape::Ntip(t) + 1
  kids <- t$edge[t$edge[, 1] == root, 2]
  sides <- sapply(kids, function(k) {
    if (k <= ape::Ntip(t)) t$tip.label[k]
    else paste(ape::extract.clade(t, k)$tip.label, collapse = "\t")
  })
  cat(ape::is.rooted(t), paste(t$tip.label, collapse = "\t"), paste(sides, collapse = "\n"), sep = "\n")
  cat("\f\n")
}
"""


def read_ape(path, script):
    r = subprocess.run(["Rscript", script, path], capture_output=True, text=True)
    if r.returncode != 0:
        return None
    out = []
    for rec in r.stdout.split("\n\f\n")[:-1]:
        lines = rec.split("\n")
        if len(lines) < 3 or not lines[1]:
            return None
        out.append(summary(lines[0] == "TRUE", lines[1].split("\t"),
                           [x.split("\t") for x in lines[2:]]))
    return out


def check_reader(reader, label, got, baseline, outgroup, taxa):
    """got: the reader's reading of the output; baseline: of the input,
    whose tree count it must match (ape reads one TREES block only)."""
    if baseline is None:
        return 0
    if got is None or len(got) != len(baseline):
        problems.append(f"[{reader}] {label}: {'unread' if got is None else len(got)} trees, "
                        f"want {len(baseline)}")
        return 0
    want_og = frozenset(map(norm, outgroup or []))
    for k, (rooted, names, sides) in enumerate(got):
        if not rooted:
            problems.append(f"[{reader}] {label}: tree {k + 1} not rooted")
        if names != frozenset(map(norm, taxa[k])):
            problems.append(f"[{reader}] {label}: tree {k + 1}: taxa {sorted(names)}")
        if outgroup and want_og not in sides:
            problems.append(f"[{reader}] {label}: tree {k + 1}: top level {sides}, "
                            f"no member {sorted(want_og)}")
    return len(got)


# ---------------------------------------------------------------------------
# Generated files.

def random_tree(rng, names, tokens):
    """A random unrooted tree over the tokens, with lengths and, now and
    then, a comment or a support label."""
    parts = [f"{t}:{rng.uniform(0.001, 2):.5f}" for t in tokens]
    # The first two taxa a clade, the outgroup of the runs.
    parts[:2] = [f"({parts[0]},{parts[1]}):{rng.uniform(0.001, 2):.5f}"]
    rng.shuffle(parts)
    while len(parts) > 3:
        i = rng.randrange(len(parts) - 1)
        a, b = parts[i], parts.pop(i + 1)
        note = f"[&prob={rng.random():.3f}]" if rng.random() < 0.2 else ""
        parts[i] = f"({a},{b}){rng.randint(50, 100)}{note}:{rng.uniform(0.001, 2):.5f}"
    return "(" + ",".join(parts) + ")"


def generated(rng, ntrees, nleaves, crlf):
    names = [f"taxon_{i}" for i in range(1, nleaves - 1)] + ["'Homo sapiens'", "'Pan t''s'"]
    tokens = [str(i + 1) for i in range(nleaves)]
    lines = ["#NEXUS", "[generated [for the readers]]", "begin taxa;",
             f"  dimensions ntax={nleaves};", "  taxlabels " + " ".join(names) + ";", "end;",
             "begin trees;", "  translate"]
    lines += [f"    {t} {n}," for t, n in zip(tokens, names)]
    lines[-1] = lines[-1][:-1] + ";"
    for k in range(ntrees):
        head = rng.choice(["[&U] ", "", "[&lnP=-%d.25] " % rng.randint(1000, 9999), "[&R] "])
        lines.append(f"  tree gen.{k * 100} = {head}{random_tree(rng, names, tokens)};")
    lines += ["end;", "begin mrbayes;", "  mcmc ngen=1000000 samplefreq=100;", "end;", ""]
    text = ("\r\n" if crlf else "\n").join(lines)
    taxa = {n.strip("'").replace("''", "'") for n in names}
    return text.encode(), taxa


def main():
    work = tempfile.mkdtemp()
    script = os.path.join(work, "ape.R")
    with open(script, "w") as f:
        f.write(APE)

    rng = random.Random(23)
    files = [
        ("nexus-mrbayes.t", ["Pongo abelii", "Hylobates_lar"]),
        ("nexus-beast.trees", ["D_2010"]),
        ("nexus-paup.tre", ["Lemur"]),
        ("nexus-figtree.tre", ["Homo sapiens", "Pan troglodytes"]),
        # rooted: a support on one root branch, the same comment on both,
        # lengths with an exponent, a colour on both
        ("nexus-treebase-rooted.nex", ["Erinaceus_europaeus"]),
        ("nexus-beast-strict.trees", ["KJ556336_2014.28", "KM027262_2014.35"]),
        ("nexus-figtree-rooted.tre", ["Macaca_mulatta"]),
    ]
    inputs = []
    for name, og in files:
        with open(os.path.join(FIXTURES, name), "rb") as f:
            inputs.append((name, f.read(), og))
    for label, n, leaves, crlf in [("gen-crlf.nex", 40, 12, True), ("gen-10000.nex", 10000, 10, False)]:
        text, _ = generated(rng, n, leaves, crlf)
        inputs.append((label, text, ["taxon_1", "taxon_2"]))

    counts = {"dendropy": 0, "Bio.Phylo": 0, "ape": 0}
    for label, text, og in inputs:
        path = os.path.join(work, label)
        with open(path, "wb") as f:
            f.write(text)
        texts, trees = scan(text)
        taxa = [set().union(*top_sets(n, tab)) for n, _, tab in trees]
        scanned = (texts, trees, taxa)
        big = len(trees) > 1000
        # What each reader makes of the input: a file it cannot read is
        # not asked of it again (Bio.Phylo and ape take no comment
        # between a tree's name and '=', which BEAST writes).
        # Of 10,000 trees DendroPy alone reads the output (Bio.Phylo takes
        # twice as long), once.
        if big:
            base = {"dendropy": trees, "Bio.Phylo": None, "ape": None}
        else:
            base = {"dendropy": read_dendropy(path), "Bio.Phylo": read_biophylo(path),
                    "ape": read_ape(path, script)}
        for rooting, outgroup in [(sum([["--outgroup", x] for x in og], []), og), ([], None)]:
            for binary in [False, True]:
                args = [path] + rooting + (["--binary-root"] if binary else [])
                out = run(args)
                if not out:
                    continue
                what = f"{label} {' '.join(args[1:]) or 'midpoint'}"
                check_text(what, scanned, out, outgroup)
                outpath = os.path.join(work, "out.nex")
                with open(outpath, "wb") as f:
                    f.write(out)
                if big and (binary or not outgroup):
                    continue
                if binary:
                    counts["ape"] += check_reader("ape", what, read_ape(outpath, script),
                                                  base["ape"], outgroup, taxa)
                else:
                    for name, reader in [("dendropy", read_dendropy), ("Bio.Phylo", read_biophylo)]:
                        counts[name] += check_reader(name, what, reader(outpath), base[name],
                                                     outgroup, taxa)

    # --mark-rooted Newick: DendroPy takes it as rooted.
    out = run(["--from", "newick", "--mark-rooted", "-o", "1"],
              stdin=b"((A:1,B:2):1,C:3,D:4);\n(A:1,B:2,(C:3,D:4):1);\n")
    for k, t in enumerate(dendropy.TreeList.get(data=out.decode(), schema="newick")):
        if not t.is_rooted:
            problems.append(f"[dendropy] --mark-rooted tree {k + 1} read as unrooted")
    out = run(["--from", "newick", "-o", "1"], stdin=b"((A:1,B:2):1,C:3,D:4);\n")
    if dendropy.Tree.get(data=out.decode(), schema="newick").is_rooted:
        problems.append("[dendropy] the tree without --mark-rooted read as rooted")

    shutil.rmtree(work)
    for p in problems[:40]:
        print("FAIL", p)
    print(f"{len(inputs)} files; trees read back: " +
          ", ".join(f"{k} {v}" for k, v in counts.items()) + f"; {len(problems)} problems")
    sys.exit(1 if problems else 0)


main()
