"""The README's Python examples, run from the checkout's top, and the
module's own: the sessions quoted print what they show, and the
libraries' example roots and reads back what it says."""

import doctest
import os
import re

import pytest

from conftest import TOP


def blocks():
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        return re.findall(r"^```python\n(.*?)^```$", f.read(), re.M | re.S)


def test_the_session(halvorp, monkeypatch):
    monkeypatch.chdir(TOP)
    sessions = [b for b in blocks() if b.startswith(">>> ")]
    assert sessions
    for text in sessions:
        test = doctest.DocTestParser().get_doctest(text, {}, "README", "README.md", 0)
        runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
        runner.run(test)
        assert runner.summarize(verbose=False).failed == 0


def test_the_libraries(halvorp, monkeypatch):
    pytest.importorskip("dendropy")
    pytest.importorskip("ete3")
    pytest.importorskip("Bio.Phylo")
    monkeypatch.chdir(TOP)
    code = [b for b in blocks() if not b.startswith(">>> ")]
    assert len(code) == 1 and len(code[0].splitlines()) < 20
    g = {}
    exec(compile(code[0], "README.md", "exec"), g)
    assert [len(t.seed_node.child_nodes()) for t in g["rooted"]] == [2, 2, 2, 2]
    assert all(t.is_rooted for t in g["rooted"])
    assert [sorted(c.get_leaf_names()) == ["macaque"] for c in g["t"].children].count(True) == 1
    assert [c.support for c in g["t"].search_nodes(name="") if len(c.get_leaf_names()) == 2] == [99.8]
    assert len(g["tree"].root.clades) == 2 and g["figures"]["method"] == "mad"


def test_the_modules_own_example(halvorp):
    assert doctest.testmod(halvorp).failed == 0
