"""The module against the command line, on the fixtures and examples for
a table of option sets: root_file() gives the command line's standard
output and standard error byte for byte, root() the same text, and a
refusal is an Error with the command line's words, its place as values.
"""

import os

import pytest

from conftest import EXAMPLES, FIXTURES, cliargs, commandline

TREES = sorted(
    os.path.join(FIXTURES, f)
    for f in os.listdir(FIXTURES)
    if f.endswith((".nwk", ".tre", ".trees", ".tree", ".t", ".nex"))
) + [os.path.join(EXAMPLES, f) for f in ("primates.nwk", "primates.nex", "replicates.nwk", "hominini.nwk")]

OPTIONS = [
    {},
    {"outgroup": 1},
    {"outgroup": [1, 2]},
    {"outgroup": [2, 3], "keep_going": True},
    {"outgroup": [1, 3], "nonclade": "closest"},
    {"outgroup": [1, 2], "binary_root": False},
    {"method": "minvar"},
    {"method": "mad", "threads": 2},
    {"binary_root": False},
    {"labels": "names"},
    {"mark_rooted": True},
    {"input_format": "newick"},
]

DATED = [
    ("criteria-t2-five.nwk", "criteria-t2-dates.txt", {}),
    ("criteria-t4-six.nwk", "criteria-t4-dates.txt", {}),
    ("criteria-t4-six.nwk", "criteria-t4-dates.txt", {"allow_negative_rate": True}),
    ("criteria-t2-five.nwk", "criteria-t2-dates.txt", {"outgroup": 1}),
]


def refusal(err, name):
    """The last line of the command line's standard error as the module
    says it: without "halvorp: " and the input's name."""
    last = err.rstrip("\n").split("\n")[-1]
    assert last.startswith("halvorp: "), err
    last = last[len("halvorp: "):]
    for p in (name + ": ", name + ":"):
        if last.startswith(p):
            return last[len(p):]
    return last


def same(halvorp, path, kw):
    ran = commandline([path] + cliargs(kw))
    with open(path, "rb") as f:
        text = f.read()
    try:
        r = halvorp.root_file(path, **kw)
    except halvorp.Error as e:
        assert ran.status == 1, ran.err
        assert str(e) == refusal(ran.err, path)
        # The text in memory is refused alike.
        with pytest.raises(halvorp.Error) as m:
            halvorp.root(text, **kw)
        assert str(m.value) == str(e)
        assert (m.value.tree, m.value.line, m.value.column) == (e.tree, e.line, e.column)
        return
    assert ran.status == (1 if any(t.left_out for t in r.trees) else 0), ran.err
    assert r.text == ran.out
    assert str(r) == ran.out
    assert r.notes == ran.err
    m = halvorp.root(text, **kw)
    assert m.text == ran.out
    assert m.notes == ran.err.replace("halvorp: " + path + ":", "halvorp: -:")


@pytest.mark.parametrize("kw", OPTIONS, ids=repr)
@pytest.mark.parametrize("path", TREES, ids=os.path.basename)
def test_as_the_command_line(halvorp, path, kw):
    same(halvorp, path, kw)


@pytest.mark.parametrize("tree,dates,kw", DATED, ids=repr)
def test_dates_as_the_command_line(halvorp, tree, dates, kw):
    same(halvorp, os.path.join(FIXTURES, tree), dict(kw, method="rtt", dates=os.path.join(FIXTURES, dates)))
