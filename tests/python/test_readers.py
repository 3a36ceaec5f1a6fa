"""The libraries people have: a DendroPy TreeList (through its Newick and
its Nexus text), an ETE3 tree and a Bio.Phylo tree rooted through their
text, and read back by the same library: rooted (a root of two children),
each support on the same split as before, the outgroup on one side."""

import io

import pytest

from conftest import randtree

dendropy = pytest.importorskip("dendropy")
Phylo = pytest.importorskip("Bio.Phylo")
ete3 = pytest.importorskip("ete3")


def splits(pairs, leaves):
    """Each inner split, by its side without the first leaf, to its support."""
    first = min(leaves)
    out = {}
    for side, support in pairs:
        side = frozenset(side)
        if first in side:
            side = frozenset(leaves) - side
        if 2 <= len(side) <= len(leaves) - 2:
            assert out.get(side, support) == support, side
            out[side] = support
    return out


def dendropy_splits(tree):
    leaves = [l.taxon.label for l in tree.leaf_node_iter()]
    pairs = [([l.taxon.label for l in n.leaf_nodes()], n.label and float(n.label))
             for n in tree.preorder_internal_node_iter() if n is not tree.seed_node]
    return splits(pairs, leaves), tree.seed_node


def ete3_splits(tree):
    leaves = tree.get_leaf_names()
    pairs = [(n.get_leaf_names(), n.support) for n in tree.traverse() if not n.is_leaf() and not n.is_root()]
    return splits(pairs, leaves), tree


def phylo_splits(tree):
    leaves = [c.name for c in tree.get_terminals()]
    pairs = [([c.name for c in n.get_terminals()], n.confidence)
             for n in tree.get_nonterminals() if n is not tree.root]
    return splits(pairs, leaves), tree.root


TEXTS = [randtree(12, 1, supports=True), randtree(30, 2, supports=True), randtree(5, 3, supports=True)]
OUTGROUPS = [["L0"], ["L3"], None]


def rooted_on(children, names_of, outgroup):
    assert len(children) == 2
    if outgroup:
        assert set(outgroup) in [set(names_of(c)) for c in children]


@pytest.mark.parametrize("schema", ["newick", "nexus"])
@pytest.mark.parametrize("outgroup", OUTGROUPS, ids=repr)
def test_dendropy_treelist(halvorp, schema, outgroup):
    trees = dendropy.TreeList()
    for t in TEXTS:
        trees.append(dendropy.Tree.get(data=t, schema="newick", taxon_namespace=trees.taxon_namespace,
                                       preserve_underscores=True))
    before = [dendropy_splits(t)[0] for t in trees]
    text = trees.as_string(schema=schema, suppress_rooting=True, unquoted_underscores=True) \
        if schema == "newick" else trees.as_string(schema="nexus", unquoted_underscores=True)
    r = halvorp.root(text, outgroup=outgroup, mark_rooted=schema == "newick")
    back = dendropy.TreeList.get(data=r.text, schema=schema, preserve_underscores=True)
    assert len(back) == len(TEXTS)
    for t, b in zip(back, before):
        got, top = dendropy_splits(t)
        assert t.is_rooted
        rooted_on(top.child_nodes(), lambda n: [l.taxon.label for l in n.leaf_nodes()], outgroup)
        assert got == b


@pytest.mark.parametrize("text", TEXTS, ids=lambda t: t[:20])
@pytest.mark.parametrize("outgroup", OUTGROUPS, ids=repr)
def test_ete3_tree(halvorp, text, outgroup):
    tree = ete3.Tree(text, format=0)
    before = ete3_splits(tree)[0]
    r = halvorp.root(tree.write(format=0), outgroup=outgroup)
    back = ete3.Tree(r.text, format=0)
    got, top = ete3_splits(back)
    rooted_on(top.children, lambda n: n.get_leaf_names(), outgroup)
    assert got == before


@pytest.mark.parametrize("text", TEXTS, ids=lambda t: t[:20])
@pytest.mark.parametrize("outgroup", OUTGROUPS, ids=repr)
def test_biopython_tree(halvorp, text, outgroup):
    tree = Phylo.read(io.StringIO(text), "newick")
    before = phylo_splits(tree)[0]
    out = io.StringIO()
    Phylo.write(tree, out, "newick")
    r = halvorp.root(out.getvalue(), outgroup=outgroup, method=None if outgroup else "mad")
    back = Phylo.read(io.StringIO(r.text), "newick")
    got, top = phylo_splits(back)
    rooted_on(top.clades, lambda n: [c.name for c in n.get_terminals()], outgroup)
    assert got == before
