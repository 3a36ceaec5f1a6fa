#!/usr/bin/python3
"""Newick input rooted by PROGRAM --from newick, checked against an
independent computation and read back by Bio.Phylo and DendroPy.

Usage: newick_property_test.py PROGRAM

Generated trees (binary and with polytomies, ladders, 3 to 5,000 leaves,
rooted and unrooted input, quoted and unquoted labels with blanks, quotes
and punctuation, comments, internal labels, lengths in several forms,
blanks and line breaks between tokens, several trees per file) are rooted
by every leaf, by clades (either side of a branch, so also the side that
holds the input's top node), by non-clades, by refused outgroups and at
the midpoint; a wrong length in the third of five trees must be told at
its line and column after the first two trees. For each run the expected
rooted tree is worked out here from the generated structure alone: the
root branch, the order of every node's neighbours, and the text of every
label, length and comment on the branch it belongs to. The output is parsed here and compared with it token
by token; every line is also read by DendroPy and Bio.Phylo, which must
find the same leaves, the same splits, the lengths and branch labels on
the same splits and the outgroup side first. The midpoint is checked
against all leaf-to-leaf distances (numpy, one row per node): exactly,
ties by the stated rule, where every length is a multiple of 1/8; where
lengths are inexact, a case within rounding of a tie is left open, and
the path's lower-numbered end is a however its lengths are summed.

Then topology files without ties are converted to Newick here: rooting
the Newick text with --from newick must give the same root branch, the
same splits and the same lengths as rooting the topology file with
--newick.

Reader quirks (Debian's Bio.Phylo 1.80, DendroPy 4.5.2): neither takes an
unquoted label with a blank, which the program therefore writes quoted
(and both then read); Bio.Phylo misreads a doubled quote, a length
such as "1." and a comment between ":" and its length; DendroPy takes
{ } = \\ " as punctuation in an unquoted label. A tree with such text is
checked by the parser here alone. DendroPy reads recursively, so the
recursion limit is raised for ladders.

Exits 77 (skipped) when the readers or numpy are not installed, except
under CI, where that is a failure, and when PROGRAM does not read Newick.
"""

import decimal
import io
import os
import random
import re
import subprocess
import sys
import tempfile
import time

from treereaders import SKIP, need, randshape

numpy, dendropy, Phylo = need("numpy", "dendropy", "Bio.Phylo")

sys.setrecursionlimit(100000)

PROG = sys.argv[1] if len(sys.argv) > 1 else "halvorp"
NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\Z")

# ---------------------------------------------------------------------------
# Trees as generated: node 0 is the top; kids in text order; label, length
# and comments as raw text.


class Tree:
    def __init__(self):
        self.kids, self.parent = [], []
        self.label, self.length, self.comments = [], [], []
        self.lead = ""      # comment before the tree (dropped by the reader)
        self.exotic = set()  # features some reader cannot read
        self.bad = None      # (node, text): a length written wrong
        self.bad_at = None   # where text_of wrote it

    def add(self, parent):
        v = len(self.kids)
        self.kids.append([])
        self.parent.append(parent)
        self.label.append(None)
        self.length.append(None)
        self.comments.append([])
        if parent is not None:
            self.kids[parent].append(v)
        return v

    def preorder(self, top=0):
        out, stack = [], [top]
        while stack:
            v = stack.pop()
            out.append(v)
            stack.extend(reversed(self.kids[v]))
        return out

    def leaves(self):
        return [v for v in self.preorder() if not self.kids[v]]


def shape(n, rng, kind):
    """Random tree over n leaves as (kids of each node); top is node 0.
    kind: 'binary' (top of 3), 'rooted' (top of 2), 'poly' (polytomies),
    'ladder' (a caterpillar)."""
    t = Tree()
    if kind == "ladder":
        # Rooted (a top of two) or not (a top of three), at random.
        cur = t.add(None)
        if n > 3 and rng.random() < 0.5:
            t.add(cur)
            n -= 1
        for i in range(n - 2):
            t.add(cur)
            cur = t.add(cur)
            if rng.random() < 0.5:
                t.kids[t.parent[cur]].reverse()
        t.add(cur)
        t.add(cur)
        return t
    # Join random pairs of subtrees bottom-up, then number the nodes top-down.
    kids = {}
    pool = list(range(n))
    nxt = n
    keep = 2 if kind == "rooted" else 3
    while len(pool) > keep:
        i = rng.randrange(len(pool))
        a = pool[i]
        pool[i] = pool[-1]
        pool.pop()
        j = rng.randrange(len(pool))
        b = pool[j]
        kids[nxt] = [a, b]
        pool[j] = nxt
        nxt += 1
    kids[nxt] = pool
    if kind == "poly":
        # Collapse some internal branches: their children join the parent.
        par = {}
        for v, ks in kids.items():
            for k in ks:
                par[k] = v
        for v in range(n, nxt):
            if rng.random() < 0.35:
                p = par[v]
                ks = kids[p]
                at = ks.index(v)
                ks[at:at + 1] = kids[v]
                for k in kids[v]:
                    par[k] = p
                del kids[v]
    stack = [(nxt, None)]
    while stack:
        old, p = stack.pop()
        v = t.add(p)
        ks = list(kids.get(old, []))
        rng.shuffle(ks)
        # Popped (and so added to kids[v]) in the order ks.
        for k in reversed(ks):
            stack.append((k, v))
    return t


UNQ_PUNCT = "&|<>^~%$#@?*+!.-/_"
EXOTIC_PUNCT = "{}=\\\""
QUOTED_CHARS = "abcXYZ09 _(),:;[]=-.&'!"


def leaf_label(rng, i, style, friendly=False):
    """(raw text, features) of a distinct leaf name; i makes it distinct."""
    if style == "plain":
        base = rng.choice(["t", "Homo_sapiens_", "AB012345.", "x-", "s"])
        return f"{base}{i}", set()
    if style == "punct":
        s = "".join(rng.choice("abXY" + UNQ_PUNCT) for _ in range(rng.randint(1, 6)))
        return f"{s}{i}", set()
    if style == "exotic":
        s = "".join(rng.choice("ab" + EXOTIC_PUNCT) for _ in range(rng.randint(1, 4)))
        return f"e{s}{i}", {"dendropy"}
    if style == "blank":
        return f"{rng.choice(['Homo sapiens', 'a  b', 'Pan t'])} {i}", set()
    # quoted
    chars = QUOTED_CHARS.replace("'", "") if friendly else QUOTED_CHARS
    s = "".join(rng.choice(chars) for _ in range(rng.randint(1, 8)))
    raw = "'" + (s + str(i)).replace("'", "''") + "'"
    return raw, ({"bio"} if "''" in raw else set())


def written(raw):
    """A label as the writer writes it: one read unquoted with a blank
    inside is quoted, every other one is echoed."""
    if raw and not raw.startswith("'") and (" " in raw or "\t" in raw):
        return "'" + raw + "'"
    return raw


def unquote(raw):
    if raw is None:
        return None
    if raw.startswith("'"):
        return raw[1:-1].replace("''", "'")
    return raw


INNER_LABELS = ["87", "100", "0.95", "99.5", "42", "7", "80.5/95", "x_1", "'a b'",
                "'it''s'", "50", "49.99", "1e2", "'boot:x'", "+60", ".5", "5e1", "1.",
                "inf", "-70"]

EXACT_LENGTHS = [  # (value, texts): every text reads exactly as the value
    (0.5, ["0.5", ".5", "5e-1", "+0.50", "0.500"]),
    (0.25, ["0.25", ".25", "2.5E-1"]),
    (1.0, ["1", "1.0", "1.", "1e0", "+1"]),
    (2.0, ["2", "2.000", "2.", "0.2e1"]),
    (1.5, ["1.5", "15e-1", "1.50"]),
    (0.125, ["0.125", ".125"]),
    (3.0, ["3", "3.0"]),
    (0.0, ["0", "0.0", "-0", "0e5"]),
    (0.75, ["0.75", "7.5e-1"]),
]
EXACT_NEG = [(-0.5, ["-0.5", "-.5"]), (-2.0, ["-2", "-2.0"])]


def gen_length(rng, exact, neg, friendly=False):
    """(text, features)."""
    if exact:
        pool = EXACT_LENGTHS + (EXACT_NEG if neg else [])
        _, texts = rng.choice(pool)
        text = rng.choice([x for x in texts if not (friendly and x.endswith("."))])
    else:
        x = rng.uniform(0, 2)
        form = rng.randrange(6)
        text = [f"{x:.6f}", f"{x:.3g}", f"{x:e}", f"{x * 1e-5:.6g}", f"{x:.10f}",
                f"{x * 1000:.2f}"][form]
        if neg and rng.random() < 0.1:
            text = "-" + text
    return text, ({"bio"} if text.endswith(".") else set())


COMMENTS = ["[&&NHX:S=human:D=N]", "[&label=0.9]", "[it's a note]", "[x]", "[]",
            "[&posterior=1.0,height=2.5e-3]", "[a,b:c(d);e]"]


def decorate(t, rng, opt):
    """Fill labels, lengths, comments of a generated shape.
    opt: dict with styles, exact (lengths), neg, lengths (prob), comments
    (prob), inner (prob of an internal label), name (tree name)."""
    chain = [0]  # the top and the single-child nodes above the real top
    while len(t.kids[chain[-1]]) == 1:
        chain.append(t.kids[chain[-1]][0])
    top = chain[-1]
    n, seen = 0, set()
    for v in t.preorder():
        if not t.kids[v]:
            n += 1
            while True:
                raw, feat = leaf_label(rng, n, rng.choice(opt["styles"]), opt["friendly"])
                if unquote(raw) not in seen:
                    break
            seen.add(unquote(raw))
            t.label[v] = raw
            t.exotic |= feat
        elif v in chain:
            continue
        elif rng.random() < opt["inner"]:
            t.label[v] = rng.choice([x for x in INNER_LABELS
                                     if not (opt["friendly"] and "''" in x)])
            if "''" in t.label[v]:
                t.exotic.add("bio")
        if rng.random() < opt["lengths"]:
            text, feat = gen_length(rng, opt["exact"], opt["neg"], opt["friendly"])
            t.length[v] = text
            t.exotic |= feat
        if rng.random() < opt["comments"]:
            for _ in range(rng.randint(1, 2)):
                pos = rng.choice(["pre", "post", "post"] + ([] if opt["friendly"] else ["mid"])) \
                    if t.length[v] else "pre"
                if pos == "mid":
                    t.exotic.add("bio")
                t.comments[v].append((pos, rng.choice(COMMENTS)))
            t.comments[v].sort(key=lambda c: ["pre", "mid", "post"].index(c[0]))
    if rng.random() < 0.1:
        t.length[0] = rng.choice(["0", "0.5"])  # dropped by the reader
    if opt.get("name") and top == 0:
        t.label[0] = rng.choice(["tree1", "'tree name'", "STATE_100"])
    if rng.random() < opt.get("lead", 0.2):
        t.lead = rng.choice(["[&R]", "[&U]", "[generated]"])
    return t


def text_of(t, rng, ws=0.3):
    """The tree as Newick text with random blanks and line breaks."""
    def sp():
        if rng.random() >= ws:
            return ""
        return rng.choice([" ", "  ", "\n", "\t", "\r\n", " \n\t"])
    out = [t.lead, sp()]
    # Iterative: ('node', v) writes v's subtree, ('tail', v) what follows its ')'.
    stack = [("node", 0)]
    while stack:
        what, v = stack.pop()
        if what == "node":
            if t.kids[v]:
                out += ["(", sp()]
                stack.append(("tail", v))
                ks = t.kids[v]
                for i in range(len(ks) - 1, -1, -1):
                    stack.append(("node", ks[i]))
                    if i:
                        stack.append(("comma", v))
            else:
                stack.append(("tail", v))
        elif what == "comma":
            out += [",", sp()]
        else:
            if t.kids[v]:
                out += [")", sp()]
            if t.label[v] is not None:
                out += [t.label[v], sp()]
            for p, c in t.comments[v]:
                if p == "pre":
                    out += [c, sp()]
            if t.length[v] is not None:
                out += [":", sp()]
                for p, c in t.comments[v]:
                    if p == "mid":
                        out += [c, sp()]
                if t.bad and t.bad[0] == v:
                    t.bad_at = len("".join(out))
                    out += [t.bad[1], sp()]
                else:
                    out += [t.length[v], sp()]
            for p, c in t.comments[v]:
                if p == "post":
                    out += [c, sp()]
    out += [";", sp()]
    return "".join(out)


# ---------------------------------------------------------------------------
# The unrooted tree that the input means, and the expected rooted output.


class Graph:
    """Neighbours of every node in text order (parent first), the top node
    dropped when it has two children, and the data of every branch: branch
    b is named by the input node below it (the first half for the merged
    branch of a rooted input)."""

    def __init__(self, t):
        self.t = t
        m = len(t.kids)
        top = 0
        while len(t.kids[top]) == 1:
            top = t.kids[top][0]
        self.top = top
        nb = [None] * m
        edge = {}
        self.merged = None
        pre = t.preorder(top)
        for v in pre:
            lst = []
            if v != top:
                p = t.parent[v]
                lst.append(p)
                edge[(v, p)] = edge[(p, v)] = v
            lst += t.kids[v]
            nb[v] = lst
        if len(t.kids[top]) == 2:
            c1, c2 = t.kids[top]
            nb[c1][0], nb[c2][0] = c2, c1
            edge[(c1, c2)] = edge[(c2, c1)] = c1
            self.merged = (c1, c2)
            self.nodes = [v for v in pre if v != top]
        else:
            self.nodes = pre
        self.nb = nb
        self.edge = edge
        self.leafno = [None] * m  # leaf number (text order) of a leaf node
        self.leaf = []             # node of leaf number i+1
        for v in pre:
            if not t.kids[v]:
                self.leafno[v] = len(self.leaf) + 1
                self.leaf.append(v)
        self.n = len(self.leaf)

    def is_leaf(self, v):
        return not self.t.kids[v]

    def blen(self, b):
        """Length text of branch b, or the merged value as a float."""
        t = self.t
        if self.merged and b == self.merged[0]:
            a, c = (t.length[x] for x in self.merged)
            if a is None and c is None:
                return None
            if a is None or c is None:
                return float(a if a is not None else c)
            x = exact_sum(a, c)
            return float(a) + float(c) if x is None else float(x)
        return t.length[b]

    def blabels(self, b):
        """The labels of branch b: the merged branch's halves' (a leaf's
        name is none), in text order."""
        t = self.t
        if self.merged and b == self.merged[0]:
            return [t.label[c] for c in self.merged
                    if not self.is_leaf(c) and t.label[c] is not None]
        return [] if self.is_leaf(b) or t.label[b] is None else [t.label[b]]

    def bcomments(self, b):
        t = self.t
        if self.merged and b == self.merged[0]:
            first = [c for _, c in t.comments[self.merged[0]]]
            # the second half's repeats of the first's are written once
            return first + [c for _, c in t.comments[self.merged[1]] if c not in first]
        return [c for _, c in t.comments[b]]

    def lengthval(self, b):
        x = self.blen(b)
        return None if x is None else float(x)

    def hang(self, roota, rootb):
        """(parent, children in output order) of every node, hung from rootb."""
        par = {rootb: None}
        kids = {}
        l = self.nb[rootb]
        i = l.index(roota)
        kids[rootb] = l[i:] + l[:i]
        stack = list(kids[rootb])
        for c in kids[rootb]:
            par[c] = rootb
        while stack:
            v = stack.pop()
            l = self.nb[v]
            j = l.index(par[v])
            kids[v] = l[j + 1:] + l[:j]
            for c in kids[v]:
                par[c] = v
            stack.extend(kids[v])
        return par, kids

    def clades(self):
        """Bit set of leaves below every node in the input's orientation."""
        t = self.t
        bits = [0] * len(t.kids)
        for v in reversed(t.preorder(self.top)):
            if not t.kids[v]:
                bits[v] = 1 << (self.leafno[v] - 1)
            for c in t.kids[v]:
                bits[v] |= bits[c]
        return bits


class Expect:
    """One node of the expected output: label text, length text (or a float
    for a merged length), comments, children."""
    __slots__ = ("label", "length", "comments", "kids", "merged")


def expected_tree(g, roota, rootb, opts):
    par, kids = g.hang(roota, rootb)
    t = g.t
    nob = "-nobranch" in opts
    low = float(opts[opts.index("-l") + 1]) if "-l" in opts else None
    short = "-name" in opts
    nodes = {}
    for v in [rootb] + [x for x in par if x != rootb]:
        e = Expect()
        e.kids = kids[v]
        e.merged = False
        if v == rootb:
            e.label = ("any",) if nob else t.label[0]
            e.length, e.comments = None, []
        else:
            b = g.edge[(v, par[v])]
            e.merged = g.merged is not None and b == g.merged[0]
            if g.is_leaf(v):
                e.label = t.label[v]
                if short:
                    e.label = ("name", shortname(unquote(t.label[v])))
            else:
                labs = [x for x in g.blabels(b) if not (
                    low is not None and NUMBER.match(x) and float(x) < low)]
                e.label = None if nob else joined(labs)
            e.length = None if nob else g.blen(b)
            e.comments = None if nob else g.bcomments(b)
        nodes[v] = e
    return nodes


def joined(labs):
    """The one label of a branch of these: a merged branch's two (one copy
    of the same text) as "a/b", quoted when either is."""
    if len(labs) == 2 and labs[0] == labs[1]:
        labs = labs[:1]
    if not labs:
        return None
    if len(labs) == 1 or not any(x.startswith("'") for x in labs):
        return "/".join(labs)
    return "'" + "/".join(unquote(x) for x in labs).replace("'", "''") + "'"


def exact_decimal(s):
    """A length's text as the program takes it exactly, (whole, exponent),
    or None: a decimal of at most 15 significant digits."""
    if not NUMBER.match(s):
        return None
    sign, digits, exp = decimal.Decimal(s).as_tuple()
    whole = int("".join(map(str, digits)) or "0")
    while whole and whole % 10 == 0:
        whole //= 10
        exp += 1
    if len(str(whole)) > 15:
        return None
    return (-whole if sign else whole), (exp if whole else 0)


def exact_sum(a, c):
    """The exact decimal sum of two lengths' texts, where both are exact
    decimals that line up in 64 bits; else None."""
    x, y = exact_decimal(a), exact_decimal(c)
    if x is None or y is None:
        return None
    e = min(x[1], y[1])
    u = [w * 10 ** (k - e) for w, k in (x, y)]
    if any(abs(v) > 2 ** 63 - 1 for v in u + [sum(u)]):
        return None
    return decimal.Decimal(sum(u)).scaleb(e)


def shortname(name):
    last = name.rfind("_")
    return name if last < 2 else name[2:last]


# ---------------------------------------------------------------------------
# Rooting, worked out here.


class Refused(Exception):
    pass


def root_outgroup(g, numbers, bits):
    n = g.n
    if len(set(numbers)) != len(numbers):
        raise Refused("twice")
    if any(k < 1 or k > n for k in numbers) or len(numbers) == n:
        raise Refused("refused")
    if len(numbers) == 1:
        v = g.leaf[numbers[0] - 1]
        return v, g.nb[v][0]
    want = 0
    for k in numbers:
        want |= 1 << (k - 1)
    full = (1 << n) - 1
    if len(numbers) == n - 1:
        v = g.leaf[(full & ~want).bit_length() - 1]
        return v, g.nb[v][0]
    for v in g.nodes:
        if v == g.top:
            continue
        p = g.nb[v][0]
        if bits[v] == want:
            return v, p
        if bits[v] == full & ~want:
            return p, v
    raise Refused("outgroup is not a clade")


def distance_rows(g, vals):
    """Distances between all leaves: row i holds leaf number i+1's distance
    to every leaf. One row per node, each from its parent's row."""
    r = next(v for v in g.nodes if not g.is_leaf(v))
    # Orientation away from r.
    par = {r: None}
    order = [r]
    for v in order:
        for c in g.nb[v]:
            if c not in par:
                par[c] = v
                order.append(c)
    # The leaves below a node are contiguous in a depth-first order.
    kids = {v: [c for c in g.nb[v] if c != par[v]] for v in order}
    size = {}
    for v in reversed(order):
        size[v] = 1 if g.is_leaf(v) else sum(size[c] for c in kids[v])
    pos, lo, hi = {}, {}, {}
    stack, dfs = [r], []
    while stack:
        v = stack.pop()
        dfs.append(v)
        stack.extend(kids[v])
    cnt = 0
    for v in dfs:
        if g.is_leaf(v):
            pos[v] = cnt
            cnt += 1
    for v in reversed(dfs):
        if g.is_leaf(v):
            lo[v], hi[v] = pos[v], pos[v] + 1
        else:
            lo[v] = min(lo[c] for c in kids[v])
            hi[v] = max(hi[c] for c in kids[v])
    n = g.n
    depth = {r: 0.0}
    for v in dfs[1:]:
        depth[v] = depth[par[v]] + vals[g.edge[(v, par[v])]]
    row0 = numpy.zeros(n)
    for v in dfs:
        if g.is_leaf(v):
            row0[pos[v]] = depth[v]
    out = numpy.empty((n, n)) if n <= 1500 else None
    best = numpy.full(n, -numpy.inf)   # farthest distance from each leaf
    # The largest child is taken last, so few rows are alive at once.
    stack = [(r, row0)]
    while stack:
        v, row = stack.pop()
        if g.is_leaf(v):
            k = g.leafno[v] - 1
            saved = row[pos[v]]
            row[pos[v]] = -numpy.inf
            best[k] = row.max()
            row[pos[v]] = saved
            if out is not None:
                out[k] = row
            continue
        for c in sorted(kids[v], key=lambda c: -size[c]):
            ln = vals[g.edge[(c, v)]]
            rc = row + ln
            rc[lo[c]:hi[c]] -= 2 * ln
            stack.append((c, rc))
    perm = numpy.empty(n, dtype=int)  # column of leaf number k+1
    for v, p in pos.items():
        perm[g.leafno[v] - 1] = p
    return best, out, perm


def root_midpoint(g, exact):
    """The (roota, rootb) candidates by the stated rule, None when the data
    leave it open within rounding (non-exact lengths only), or Refused."""
    vals = {}
    for v in g.nodes:
        if v == g.top or (g.merged and v == g.merged[1]):
            continue
        x = g.lengthval(g.edge[(v, g.nb[v][0])])
        if x is None:
            raise Refused("length")
        vals[g.edge[(v, g.nb[v][0])]] = x
    best, rows, perm = distance_rows(g, vals)
    d = best.max()
    eps = 0.0 if exact else 1e-9 * max(1.0, abs(d))
    if not exact and (best >= d - eps).sum() != 2:
        return None
    a = int(numpy.nonzero(best >= d - eps)[0][0]) + 1
    if rows is not None:
        rowa = rows[a - 1][perm]
    else:  # distances from a, walked here
        rowa = numpy.full(g.n, -numpy.inf)
        dist = {g.leaf[a - 1]: 0.0}
        stack = [g.leaf[a - 1]]
        while stack:
            v = stack.pop()
            for c in g.nb[v]:
                if c not in dist:
                    dist[c] = dist[v] + vals[g.edge[(v, c)]]
                    stack.append(c)
        for k, v in enumerate(g.leaf):
            rowa[k] = dist[v]
        rowa[a - 1] = -numpy.inf
    rowa = rowa.copy()
    rowa[a - 1] = -numpy.inf
    b = int(numpy.nonzero(rowa >= d - eps)[0][0]) + 1
    # The path from b to a, summed from b.
    va, vb = g.leaf[a - 1], g.leaf[b - 1]
    par = {va: None}
    stack = [va]
    while stack:
        v = stack.pop()
        for c in g.nb[v]:
            if c not in par:
                par[c] = v
                stack.append(c)
    path = [vb]
    while path[-1] != va:
        path.append(par[path[-1]])
    return [choose(g, vals, path, None if exact else eps)]


def choose(g, vals, path, eps):
    """The root branch on path (from b to a) by the halfway rule, as
    (roota, rootb); None when the halfway point is within eps of a node."""
    sums = [0.0]
    for x, y in zip(path, path[1:]):
        sums.append(sums[-1] + vals[g.edge[(x, y)]])
    half = sums[-1] / 2
    for i in range(len(path) - 1):
        if eps is not None and abs(sums[i + 1] - half) <= eps:
            return None
        if sums[i + 1] >= half:
            x, y = path[i], path[i + 1]
            return (y, x) if g.is_leaf(y) else (x, y)
    raise Refused("no branch")


# ---------------------------------------------------------------------------
# Reading the output: a parser here that keeps the text of every token.


class Out:
    __slots__ = ("label", "length", "comments", "kids")

    def __init__(self):
        self.label, self.length, self.comments, self.kids = None, None, [], []


DELIM = "()[]':;,"


def parse_newick(s):
    """Trees of s as (top Out node, name) lists; blanks between tokens are
    skipped. Raises ValueError on malformed text."""
    trees = []
    i, n = 0, len(s)
    while True:
        while i < n and s[i] in " \t\r\n":
            i += 1
        while i < n and s[i] == "[":
            j = s.index("]", i)
            i = j + 1
            while i < n and s[i] in " \t\r\n":
                i += 1
        if i >= n:
            return trees
        top = Out()
        cur, stack = top, []
        colon = False
        while True:
            if i >= n:
                raise ValueError("no ';'")
            ch = s[i]
            if ch in " \t\r\n":
                i += 1
            elif ch == "(":
                node = Out()
                cur.kids.append(node)
                stack.append(cur)
                cur = node
                i += 1
            elif ch == ",":
                if not stack:
                    raise ValueError("',' at top")
                node = Out()
                stack[-1].kids.append(node)
                cur = node
                colon = False
                i += 1
            elif ch == ")":
                if not stack:
                    raise ValueError("unbalanced ')'")
                cur = stack.pop()
                colon = False
                i += 1
            elif ch == ";":
                if stack:
                    raise ValueError("unbalanced '('")
                i += 1
                break
            elif ch == "[":
                j = s.index("]", i)
                cur.comments.append(s[i:j + 1])
                i = j + 1
            elif ch == ":":
                colon = True
                i += 1
            elif ch == "'":
                j = i + 1
                while True:
                    j = s.index("'", j)
                    if j + 1 < n and s[j + 1] == "'":
                        j += 2
                        continue
                    break
                cur.label = s[i:j + 1]
                i = j + 1
            else:
                j = i
                while j < n and s[j] not in DELIM:
                    j += 1
                tok = s[i:j].strip(" \t\r\n")
                if colon:
                    cur.length = tok
                    colon = False
                else:
                    cur.label = tok
                i = j
        trees.append(top)


# ---------------------------------------------------------------------------
# Checks.


def compare_text(g, exp, roota, rootb, got, problems):
    """The parsed output against the expected tree, node by node."""
    if got.length is not None:
        problems.append(f"top node has a length {got.length!r}")
    stack = [(rootb, got, "top")]
    while stack:
        v, o, where = stack.pop()
        e = exp[v]
        if isinstance(e.label, tuple):
            if e.label[0] == "name" and unquote(o.label or "") != e.label[1]:
                problems.append(f"{where}: -name label {o.label!r}, want {e.label[1]!r}")
        elif written(e.label) != o.label:
            problems.append(f"{where}: label {o.label!r}, want {e.label!r}")
        if isinstance(e.length, float):
            try:
                ok = o.length is not None and float(o.length) == e.length
            except ValueError:
                ok = False
            # A sum is made here: exact in decimal where it can be, else
            # the shortest decimal that reads back.
            if ok and all(g.t.length[c] is not None for c in g.merged):
                x = exact_sum(*(g.t.length[c] for c in g.merged))
                ok = digits(o.length) == digits(repr(e.length)) if x is None else \
                    decimal.Decimal(o.length) == x
            if not ok:
                problems.append(f"{where}: merged length {o.length!r}, want {e.length!r}")
        elif e.length != o.length:
            problems.append(f"{where}: length {o.length!r}, want {e.length!r}")
        # The halves of a merged branch: their comments in either order.
        if e.comments is not None and o.comments != e.comments and not (
                e.merged and sorted(o.comments) == sorted(e.comments)):
            problems.append(f"{where}: comments {o.comments!r}, want {e.comments!r}")
        if len(o.kids) != len(e.kids):
            problems.append(f"{where}: {len(o.kids)} children, want {len(e.kids)}")
            continue
        for k, (c, oc) in enumerate(zip(e.kids, o.kids)):
            lab = g.t.label[c] if g.is_leaf(c) else f"node{c}"
            stack.append((c, oc, f"{where}/{k}:{lab}"))


def digits(number):
    """The significant digits of a decimal number's text."""
    mant = re.split("[eE]", number)[0]
    return mant.lstrip("+-").replace(".", "").strip("0")


def leafsets_dendropy(line):
    tree = dendropy.Tree.get(data=line, schema="newick", preserve_underscores=True,
                             rooting="force-rooted",
                             taxon_namespace=dendropy.TaxonNamespace(is_case_sensitive=True),
                             case_sensitive_taxon_labels=True)
    got, sets = {}, {}
    for nd in tree.postorder_node_iter():
        if nd.is_leaf():
            sets[nd] = frozenset([nd.taxon.label if nd.taxon else ""])
        else:
            sets[nd] = frozenset().union(*(sets[c] for c in nd.child_node_iter()))
    for nd in tree.preorder_node_iter():
        if nd is tree.seed_node:
            continue
        got[sets[nd]] = (nd.edge.length, None if nd.is_leaf() else nd.label)
    top = [sets[c] for c in tree.seed_node.child_node_iter()]
    return top, got


def leafsets_bio(line):
    tree = Phylo.read(io.StringIO(line), "newick")
    sets, got = {}, {}
    order, stack = [], [tree.root]
    while stack:
        c = stack.pop()
        order.append(c)
        stack.extend(c.clades)
    for c in reversed(order):
        if not c.clades:
            sets[id(c)] = frozenset([c.name or ""])
        else:
            sets[id(c)] = frozenset().union(*(sets[id(x)] for x in c.clades))
    for c in order:
        if c is tree.root:
            continue
        label = None
        if c.clades:
            label = c.confidence if c.confidence is not None else c.name
        got[sets[id(c)]] = (c.branch_length, label)
    return [sets[id(c)] for c in tree.root.clades], got


def compare_reader(reader, g, exp, roota, rootb, line, problems):
    try:
        top, got = (leafsets_dendropy if reader == "DendroPy" else leafsets_bio)(line)
    except Exception as e:  # a reader that cannot read the output
        problems.append(f"[{reader}] cannot read: {e}")
        return
    # Expected leaf sets from the hung tree.
    sets = {}
    order, stack = [], [rootb]
    while stack:
        v = stack.pop()
        order.append(v)
        stack.extend(exp[v].kids)
    for v in reversed(order):
        if g.is_leaf(v):
            lab = exp[v].label
            sets[v] = frozenset([lab[1] if isinstance(lab, tuple) else unquote(lab)])
        else:
            sets[v] = frozenset().union(*(sets[c] for c in exp[v].kids))
    want = {}
    for v in order[1:]:
        e = exp[v]
        ln = None if e.length is None else float(e.length)
        want[sets[v]] = (ln, None if g.is_leaf(v) else unquote(e.label))
    wtop = [sets[c] for c in exp[rootb].kids]
    if set(got) != set(want):
        miss = len(set(want) - set(got))
        extra = len(set(got) - set(want))
        problems.append(f"[{reader}] splits differ: {miss} missing, {extra} extra")
        return
    if top[0] != wtop[0] or set(top) != set(wtop):
        problems.append(f"[{reader}] top level {len(top)} members; outgroup side not first")
    for c, (gl, glab) in got.items():
        wl, wlab = want[c]
        if (gl is None) != (wl is None) or (gl is not None and gl != wl):
            problems.append(f"[{reader}] length of {sorted(c)[:3]}: read {gl}, want {wl}")
        if wlab is None:
            if glab not in (None, ""):
                problems.append(f"[{reader}] label of {sorted(c)[:3]}: read {glab!r}, want none")
        elif glab is None or (str(glab) != wlab and not (
                NUMBER.match(wlab) and NUMBER.match(str(glab)) and float(glab) == float(wlab))):
            problems.append(f"[{reader}] label of {sorted(c)[:3]}: read {glab!r}, want {wlab!r}")


# ---------------------------------------------------------------------------
# Runs.


class Stats:
    runs = 0
    trees = 0
    failures = 0
    ambiguous = 0
    reads = {"DendroPy": 0, "Bio.Phylo": 0}


def run_prog(args, stdin=None):
    p = subprocess.run([PROG] + args, input=stdin, capture_output=True)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def fail(what, problems, cmd):
    Stats.failures += 1
    print(f"FAIL {what}\n  command: {' '.join(cmd)}\n  " + "\n  ".join(problems[:8]))


def check_run(what, trees, graphs, args, tmp, rooting, readers=True, via="file"):
    """Write trees to a file, run PROGRAM on it (the file, "-" or no file
    argument: via) with args and check every tree's output up to the first
    refused one. rooting(g) gives (roota, rootb), a list of candidates
    (None among them: not checked), or raises Refused."""
    rng = random.Random(what + " ".join(args))
    rootings = [rooting] * len(trees)
    if getattr(rooting, "numbers", None) is not None and len(trees) > 1:
        rootings = same_taxa(trees, graphs, rooting.numbers, rng)
    text = ""
    for t in trees:
        # Half the trees without a blank between tokens.
        tree_text = text_of(t, rng, rng.choice([0, 0.3]))
        if t.bad:
            before = text + tree_text[:t.bad_at]
            t.bad_line = before.count("\n") + 1
            t.bad_col = len(before) - before.rfind("\n")
        text += tree_text + rng.choice(["\n", "", " \n\n", "\r\n"])
    if rng.random() < 0.3:
        text += rng.choice(["[trailing comment]\n", "  \n", "\n[a][b]"])
    path = os.path.join(tmp, "in.nwk")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    # the top as the model writes it: three children, the root branch whole
    cmd = ["--from", "newick", "--no-binary-root"]
    stdin = None
    name = path
    if via == "stdin":
        cmd += ["-"]
        stdin = text.encode()
        name = "-"
    elif via == "noarg":
        stdin = text.encode()
        name = "-"
    else:
        cmd += [path]
    cmd += args
    ufile = None
    if "-u" in args:
        ufile = args[args.index("-u") + 1]
        with open(ufile, "w") as f:
            f.write("old\n")
    rc, out, err = run_prog(cmd, stdin)
    Stats.runs += 1
    if ufile is not None:
        with open(ufile, encoding="utf-8") as f:
            written = f.read()
        if out:
            fail(what, [f"standard output not empty with -u: {out[:80]!r}"], cmd)
        if rc != 0:
            if written != "old\n":
                fail(what, ["-u file changed by a failed run"], cmd)
            leftovers = [x for x in os.listdir(os.path.dirname(ufile)) if x != "in.nwk"
                         and x != os.path.basename(ufile)]
            if leftovers:
                fail(what, [f"left beside the -u file: {leftovers}"], cmd)
            written = ""
        out = written
    problems = []
    lines = out.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    elif out:
        problems.append("output does not end in a line break")
    k = 0
    for k, (t, g) in enumerate(zip(trees, graphs), 1):
        try:
            if t.bad:
                raise Refused("place")
            r = rootings[k - 1](g)
        except Refused as e:
            if rc != 1:
                problems.append(f"tree {k}: status {rc}, want 1 ({e})")
            if str(e) == "outgroup is not a clade" and "outgroup is not a clade" not in err:
                problems.append(f"tree {k}: message {err.strip()!r}, want 'outgroup is not a clade'")
            # A leaf given twice is wrong whatever the tree: a plain message
            # will do; a missing length may be told at its place.
            prefix = f"halvorp: {name}: tree {k}: "
            if str(e) == "twice":
                ok = err.startswith("halvorp: ")
            elif str(e) == "length":
                ok = err.startswith(prefix) or re.match(
                    re.escape(f"halvorp: {name}:") + r"\d+:\d+: ", err)
            elif str(e) == "place":
                # Within the wrong length, its first character most likely.
                prefix = f"halvorp: {name}:{t.bad_line}:{t.bad_col}: "
                m = re.match(re.escape(f"halvorp: {name}:{t.bad_line}:") + r"(\d+): ", err)
                ok = m and t.bad_col <= int(m.group(1)) < t.bad_col + len(t.bad[1])
            else:
                ok = err.startswith(prefix)
            if not ok:
                problems.append(f"tree {k}: message {err.strip()[:120]!r}, want it to begin "
                                f"{prefix!r}")
            # With -u nothing is written unless everything is.
            if len(lines) != (0 if ufile else k - 1):
                problems.append(f"{len(lines)} trees written before the refused tree {k}")
            break
        if k > len(lines):
            problems.append(f"tree {k}: not written (status {rc}, {err.strip()[:200]!r})")
            break
        line = lines[k - 1]
        Stats.trees += 1
        try:
            got = parse_newick(line)
        except ValueError as e:
            problems.append(f"tree {k}: output unreadable here: {e}: {line[:200]!r}")
            continue
        if len(got) != 1:
            problems.append(f"tree {k}: line holds {len(got)} trees")
            continue
        before = len(problems)
        cands = r if isinstance(r, list) else [r]
        if None in cands:
            Stats.ambiguous += 1
            continue
        for roota, rootb in cands:
            del problems[before:]
            exp = expected_tree(g, roota, rootb, args)
            compare_text(g, exp, roota, rootb, got[0], problems)
            if len(problems) == before:
                break
        if readers:
            if "dendropy" not in t.exotic:
                compare_reader("DendroPy", g, exp, roota, rootb, line, problems)
                Stats.reads["DendroPy"] += 1
            if "bio" not in t.exotic and "dendropy" not in t.exotic:
                compare_reader("Bio.Phylo", g, exp, roota, rootb, line, problems)
                Stats.reads["Bio.Phylo"] += 1
        if len(problems) > before:
            problems.insert(before, f"tree {k} ({g.n} leaves): {line[:300]!r}")
            if g.n <= 12:
                problems.insert(before + 1, f"input: {text_of(t, random.Random(0), 0)!r}")
            break
    else:
        if rc != 0:
            problems.append(f"status {rc}: {err.strip()[:200]!r}")
        if len(lines) != len(trees):
            problems.append(f"{len(lines)} lines written for {len(trees)} trees")
    if rc == 0 and err:
        problems.append(f"a successful run wrote to standard error: {err[:120]!r}")
    if problems:
        fail(what, problems, cmd)
        keep = os.environ.get("KEEP")
        if keep:  # a directory for the inputs of failed runs
            os.makedirs(keep, exist_ok=True)
            kept = os.path.join(keep, f"fail{Stats.failures}.nwk")
            with open(kept, "w", encoding="utf-8", newline="") as f:
                f.write(text)
            print(f"  input kept in {kept}")
    return rc


def outgroup(numbers):
    f = lambda g: root_outgroup(g, numbers, g.clades())
    f.numbers = numbers
    return f


def labelkey(raw):
    """What the name lookup compares: the value, '_' read as a blank."""
    return (unquote(raw) or "").replace("_", " ")


def same_taxa(trees, graphs, numbers, rng):
    """-o over several trees names the first tree's leaves: the later
    trees get its labels in an order of their own, and the rooting of each
    is on the leaves with those labels; labels repeated in the first tree
    are refused at it."""
    first = [trees[0].label[v] for v in graphs[0].leaf]
    keys = [labelkey(x) for x in first]
    if len(set(keys)) != len(keys):
        def repeated(g):
            raise Refused("repeated")
        return [repeated] * len(trees)
    out = [outgroup(numbers)]
    for t, g in zip(trees[1:], graphs[1:]):
        assert g.n == len(first)
        labs = first[:]
        rng.shuffle(labs)
        for v, lab in zip(g.leaf, labs):
            t.label[v] = lab
        t.exotic |= trees[0].exotic
        pos = {labelkey(lab): i + 1 for i, lab in enumerate(labs)}
        out.append(outgroup([pos[keys[k - 1]] if 1 <= k <= len(keys) else k
                             for k in numbers]))
    return out


def midpoint(exact):
    return lambda g: root_midpoint(g, exact)


def make(n, rng, kind=None, exact=False, neg=False, lengths=1.0, styles=None, inner=0.6,
         comments=None, name=None):
    kind = kind or rng.choice(["binary", "binary", "rooted", "poly", "ladder"])
    if n < 4 and kind == "poly":
        kind = "binary"
    t = shape(n, rng, kind)
    if rng.random() < 0.05 and len(t.kids[0]) > 2:
        # A top with a single child, dropped by the reader.
        t2 = Tree()
        t2.add(None)
        m = {}
        for v in t.preorder():
            m[v] = t2.add(0 if v == 0 else m[t.parent[v]])
        t = t2
    # Half the trees hold only text that both readers take; a third no comments.
    friendly = rng.random() < 0.5
    if comments is None:
        comments = rng.choice([0, 0.2, 0.2])
    if styles is None:
        styles = ["plain", "plain", "punct", "quoted"] + ([] if friendly else ["blank", "exotic"])
    opt = {"styles": styles, "friendly": friendly,
           "exact": exact, "neg": neg, "lengths": lengths, "comments": comments,
           "inner": inner, "name": rng.random() < 0.3 if name is None else name}
    return decorate(t, rng, opt)


def every_leaf(rng, tmp):
    for n in range(3, 13):
        for exact in (False, True, False):
            trees = [make(n, rng, exact=exact, lengths=0.8) for _ in range(3)]
            graphs = [Graph(t) for t in trees]
            for k in range(1, n + 1):
                opts = rng.choice([[], [], ["-nobranch"], ["-l", "50"]])
                via = rng.choice(["file"] * 8 + ["stdin", "noarg"])
                check_run(f"{n} leaves, -o {k}", trees, graphs, opts + ["-o", str(k)], tmp,
                          outgroup([k]), via=via)


def clades(rng, tmp):
    for n in list(range(4, 13)) + [16, 20, 31, 57, 200, 1000]:
        for rep in range(4 if n <= 12 else 1):
            t = make(n, rng)
            g = Graph(t)
            bits = g.clades()
            sides = set()
            full = (1 << n) - 1
            for v in g.nodes:
                if v != g.top:
                    sides.add(bits[v])
                    sides.add(full & ~bits[v])
            sides = sorted(sides)
            if n > 12:
                sides = rng.sample(sides, 8)
            for s in sides:
                nums = [k + 1 for k in range(n) if s >> k & 1]
                rng.shuffle(nums)
                if len(nums) == n:
                    continue
                opts = rng.choice([[], [], [], ["-nobranch"], ["-l", "50"]])
                check_run(f"{n} leaves, clade of {len(nums)}", [t], [g], opts + ["-o"] + list(
                    map(str, nums)), tmp, outgroup(nums))
            # Non-clades: a clade with one leaf moved across.
            for _ in range(4):
                s = rng.choice(sides)
                k = rng.randrange(n)
                s2 = s ^ (1 << k)
                if s2 in sides or s2 == 0 or s2 == full or bin(s2).count("1") in (1, n - 1):
                    continue
                nums = [k + 1 for k in range(n) if s2 >> k & 1]
                check_run(f"{n} leaves, non-clade", [t], [g],
                          ["-o"] + list(map(str, nums)), tmp, outgroup(nums))
            # Refused outgroups.
            for nums in ([1, 1], [n + 1], [0], list(range(1, n + 1))):
                check_run(f"{n} leaves, refused -o {nums[:3]}", [t], [g],
                          ["-o"] + list(map(str, nums)), tmp, outgroup(nums), readers=False)


def several(rng, tmp):
    """Files of trees over the same leaves, one outgroup for all: rooted
    up to the first tree where it is not a clade."""
    for n in (6, 9, 15, 40):
        trees = [make(n, rng) for _ in range(5)]
        graphs = [Graph(t) for t in trees]
        for _ in range(4):
            g = graphs[0]
            bits = g.clades()
            v = rng.choice([x for x in g.nodes if x != g.top])
            s = bits[v] if rng.random() < 0.5 else ((1 << n) - 1) & ~bits[v]
            nums = [k + 1 for k in range(n) if s >> k & 1]
            if len(nums) == n - 1:
                continue
            via = rng.choice(["file", "stdin", "noarg"])
            check_run(f"5 trees of {n}, -o {len(nums)} leaves via {via}", trees, graphs,
                      ["-o"] + list(map(str, nums)), tmp, outgroup(nums), via=via)
        # A length that is no number in the third of five trees: the first
        # two are written, the error is told at its line.
        bad = make(n, rng, lengths=1.0)
        v = rng.choice([x for x in range(1, len(bad.kids)) if bad.length[x] is not None])
        bad.bad = (v, rng.choice(["1.5.3", "1e", "--1", "0x1p3", "inf", "nan", "1e999", "."]))
        mixed = trees[:2] + [bad] + trees[3:]
        via = rng.choice(["file", "stdin"])
        check_run(f"5 trees of {n}, a wrong length in tree 3 via {via}", mixed,
                  [Graph(t) for t in mixed], ["-o", "1"], tmp, outgroup([1]), via=via)


def midpoints(rng, tmp):
    for exact in (True, False):
        for batch in range(12):
            trees = [make(rng.randint(3, 60), rng, exact=exact, neg=exact and batch % 4 == 3)
                     for _ in range(10)]
            check_run(f"midpoint, exact={exact}, batch {batch}", trees,
                      [Graph(t) for t in trees], rng.choice([[], [], ["-l", "50"]]), tmp,
                      midpoint(exact))
    # Ties: every length equal.
    trees = []
    for _ in range(10):
        t = make(rng.randint(3, 30), rng, exact=True)
        for v in range(1, len(t.kids)):
            t.length[v] = rng.choice(["1", "1.0", "1."])
        t.exotic.add("bio")
        trees.append(t)
    check_run("midpoint ties", trees, [Graph(t) for t in trees], [], tmp, midpoint(True))
    # Missing lengths: refused in the tree that lacks one.
    trees = [make(8, rng, exact=True) for _ in range(3)]
    trees[1].length[trees[1].leaves()[2]] = None
    check_run("midpoint, a branch without length", trees, [Graph(t) for t in trees], [],
              tmp, midpoint(True), readers=False)
    # Large trees and ladders.
    for n, kind, exact in ((1200, "binary", False), (2500, "ladder", True),
                           (5000, "binary", False), (5000, "poly", True)):
        t = make(n, rng, kind=kind, exact=exact, comments=0.05)
        g = Graph(t)
        check_run(f"midpoint, {n} leaves {kind}", [t], [g], [], tmp, midpoint(exact))
        k = rng.randint(1, n)
        check_run(f"{n} leaves {kind}, -o {k}", [t], [g], ["-o", str(k)], tmp, outgroup([k]),
                  readers=(n <= 2500))
        bits = g.clades()
        v = max((x for x in g.nodes if x != g.top), key=lambda x: bin(bits[x]).count("1"))
        s = ((1 << n) - 1) & ~bits[v]
        if bin(s).count("1") > 1:
            nums = [j + 1 for j in range(n) if s >> j & 1]
            check_run(f"{n} leaves {kind}, clade over the top", [t], [g],
                      ["-o"] + list(map(str, nums)), tmp, outgroup(nums), readers=False)


def options(rng, tmp):
    ufile = os.path.join(tmp, "out", "res.tre")
    os.makedirs(os.path.dirname(ufile), exist_ok=True)
    for n in (5, 30):
        trees = [make(n, rng, styles=["plain"]) for _ in range(3)]
        graphs = [Graph(t) for t in trees]
        for opts in (["-u", ufile], ["-nobranch"], ["-l", "50"], ["-l", "90", "-nobranch"]):
            check_run(f"{n} leaves, {' '.join(opts)}", trees, graphs, opts + ["-o", "2"], tmp,
                      outgroup([2]))
        check_run(f"{n} leaves, -u, a non-clade in tree 2", trees, graphs,
                  ["-u", ufile, "-o", "1", "2", "4"], tmp, outgroup([1, 2, 4]), readers=False)
    # -name on names of the form xx<core>_yy.
    trees = []
    for _ in range(2):
        t = make(12, rng, styles=["plain"])
        for i, v in enumerate(t.leaves()):
            t.label[v] = f"'p_core {i}_{i}x'" if i % 3 == 0 else f"q_AB{i}_gene"
        trees.append(t)
    check_run("-name", trees, [Graph(t) for t in trees], ["-name", "-o", "3"], tmp,
              outgroup([3]))


# ---------------------------------------------------------------------------
# Agreement with the topology file.


def topo_tree(n, rng):
    """An unrooted binary tree for a topology file: leaves 1..n, internal
    n+1..2n-2, branches (a, b, length text), lengths exact in single
    precision and in sums, no two leaf-to-leaf paths of equal length."""
    while True:
        br = randshape(n, rng)
        lens = [rng.randint(1, 4000) / 64 for _ in br]
        adj = {}
        for k, (a, b) in enumerate(br):
            adj.setdefault(a, []).append((b, k))
            adj.setdefault(b, []).append((a, k))
        dists, dist_from = [], {}
        for s in range(1, n + 1):
            dist = {s: 0.0}
            stack = [s]
            while stack:
                v = stack.pop()
                for c, k in adj[v]:
                    if c not in dist:
                        dist[c] = dist[v] + lens[k]
                        stack.append(c)
            dist_from[s] = dist
            dists += [dist[x] for x in range(s + 1, n + 1)]
        top = max(dists)
        if dists.count(top) != 1:
            continue
        # No node of the longest path exactly at its half: the two tie rules
        # would then choose the branches on either side of it.
        d = dist_from
        s = next(x for x in d if max(d[x].values()) == top)
        e = next(x for x in range(1, n + 1) if d[s][x] == top)
        if not any(d[s][v] == top / 2 and d[s][v] + d[e][v] == top for v in d[s]):
            return br, [f"{x:g}" if x == int(x) else repr(x) for x in lens], adj


def topo_to_newick(n, br, lens, adj, rng, names, sups):
    """The same unrooted tree as Newick, hung from a random internal node,
    children in random order; leaf k of the topology file -> its name, the
    support of an internal branch (sups, or none) -> the label below it."""
    start = rng.randint(n + 1, 2 * n - 2)
    par = {start: None}
    stack = [start]
    parts = {}
    order = []
    while stack:
        v = stack.pop()
        order.append(v)
        for c, k in adj[v]:
            if c not in par:
                par[c] = (v, k)
                stack.append(c)
    for v in reversed(order):
        if v <= n:
            parts[v] = names[v - 1]
        else:
            ks = [c for c, _ in adj[v] if par[v] is None or c != par[v][0]]
            rng.shuffle(ks)
            parts[v] = "(" + ",".join(f"{parts[c]}:{lens[par[c][1]]}" for c in ks) + ")"
            if sups and par[v] is not None:
                parts[v] += str(sups[par[v][1]])
    return parts[start] + ";\n"


def splits_of(line, names):
    """split (the side of each branch without the first name) -> (length,
    label), and the split of the root branch with the outgroup side."""
    top, got = leafsets_dendropy(line)
    every = frozenset(names)

    def side(c):
        return every - c if names[0] in c else c
    return top[0], side(top[0]), {side(c): v for c, v in got.items()}


def agreement(rng, tmp):
    for rep in range(30):
        n = rng.randint(4, 40)
        br, lens, adj = topo_tree(n, rng)
        names = [f"L{k}" for k in range(1, n + 1)]
        # Half in bootstrap form: of 100 replicates, a count is its support.
        sups = [rng.randint(0, 100) for _ in br] if rep % 2 else None
        topo = os.path.join(tmp, "tree.txt")
        with open(topo, "w") as f:
            f.write(f"{n} sequences" + (" 100 bootstraping\n" if sups else "\n"))
            f.writelines(f"{k} {names[k - 1]}\n" for k in range(1, n + 1))
            f.writelines(f"{a} and {b} {ln}" + (f" {sups[k]}\n" if sups else "\n")
                         for k, ((a, b), ln) in enumerate(zip(br, lens)))
        nwk = os.path.join(tmp, "tree.nwk")
        text = topo_to_newick(n, br, lens, adj, rng, names, sups)
        with open(nwk, "w") as f:
            f.write(text)
        # Leaf numbers of the Newick text: the order of the names in it.
        order = re.findall(r"L\d+", text)
        newno = {int(x[1:]): i + 1 for i, x in enumerate(order)}
        runs = [[]]
        runs.append([str(rng.randint(1, n))])
        # A clade: one side of an internal branch.
        inner = [(a, b) for a, b in br if a > n and b > n]
        if inner:
            a, b = rng.choice(inner)
            side, stack, seen = set(), [a], {a, b}
            while stack:
                v = stack.pop()
                if v <= n:
                    side.add(v)
                for c, _ in adj[v]:
                    if c not in seen:
                        seen.add(c)
                        stack.append(c)
            runs.append([str(x) for x in sorted(side)])
        if rep % 5 == 0:  # every leaf but leaf 1: written as rooted on leaf 1
            runs.append([str(x) for x in range(2, n + 1)])
        for og in runs:
            what = f"agreement, {n} leaves, " + (f"-o {' '.join(og)}" if og else "midpoint")
            p = subprocess.run([PROG, topo, "--newick"] + (["-o"] + og if og else []),
                               capture_output=True)
            out = p.stdout.decode()
            want = out[out.index("("):] if out.startswith("(") else out[out.index("\n(") + 1:]
            args = ["--from", "newick", "--no-binary-root", nwk] + (
                ["-o"] + [str(newno[int(x)]) for x in og] if og else [])
            rc, got, err = run_prog(args)
            Stats.runs += 1
            problems = []
            if p.returncode != 0 or rc != 0:
                problems.append(f"status {p.returncode} (topology), {rc} (newick): {err!r}")
            else:
                # The midpoint rules may differ in which end of the root
                # branch comes first (the leaves are numbered differently).
                wfirst, wroot, wsplits = splits_of(want, names)
                gfirst, groot, gsplits = splits_of(got, names)
                if set(wsplits) != set(gsplits):
                    problems.append("splits differ")
                elif wroot != groot or (og and wfirst != gfirst):
                    problems.append(f"root branch: first member {sorted(gfirst)}, topology "
                                    f"file's {sorted(wfirst)}")
                else:
                    for c, (wl, wlab) in wsplits.items():
                        gl, glab = gsplits[c]
                        if float(numpy.float32(gl)) != float(numpy.float32(wl)):
                            problems.append(f"length of {sorted(c)}: {gl}, topology "
                                            f"file's {wl}")
                        if (glab or None) != (wlab or None):
                            problems.append(f"label of {sorted(c)}: {glab!r}, topology "
                                            f"file's {wlab!r}")
            if problems:
                problems += [f"topology run: {want.strip()}", f"newick run:   {got.strip()}",
                             f"newick input: {text.strip()}"]
                fail(what, problems, args)


def usable():
    """Whether PROGRAM reads Newick; the reason when it does not."""
    try:
        rc, out, err = run_prog(["--from", "newick", "-"], b"(A:1,B:2,C:3);\n")
    except OSError as e:
        return str(e)
    if rc != 0 or not out.startswith("(") or not out.endswith(";\n"):
        return f"status {rc}, output {out[:60]!r}, message {err.strip()[:120]!r}"
    return None


def main():
    why = usable()
    if why:
        print(f"skipped: {PROG} does not read Newick with --from newick yet ({why})")
        return SKIP
    rng = random.Random(int(os.environ.get("SEED", "15")))
    only = os.environ.get("ONLY")
    start = time.time()
    with tempfile.TemporaryDirectory() as tmp:
        for group in (every_leaf, clades, several, midpoints, options, agreement):
            if only and group.__name__ != only:
                continue
            t0 = time.time()
            fails = Stats.failures
            group(rng, tmp)
            print(f"{group.__name__}: {Stats.failures - fails} failed "
                  f"({time.time() - t0:.1f} s)")
    print(f"{Stats.runs} runs, {Stats.trees} trees checked ({Stats.ambiguous} midpoints "
          f"left open by rounding), read by DendroPy {Stats.reads['DendroPy']}, Bio.Phylo "
          f"{Stats.reads['Bio.Phylo']}; {Stats.failures} failed; {time.time() - start:.1f} s")
    return 1 if Stats.failures else 0


if __name__ == "__main__":
    sys.exit(main())
