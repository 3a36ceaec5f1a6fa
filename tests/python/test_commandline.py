"""The module against the command line, on the fixtures and examples for
a table of option sets: root_file() gives the command line's standard
output and standard error byte for byte, root() the same text, and a
refusal is an Error with the command line's words, its place as values.
"""

import os

import pytest

from conftest import EXAMPLES, FIXTURES, Ran, cliargs, commandline

TREES = sorted(
    os.path.join(FIXTURES, f)
    for f in os.listdir(FIXTURES)
    if f.endswith((".nwk", ".tre", ".trees", ".tree", ".t", ".nex"))
) + [os.path.join(EXAMPLES, f) for f in ("primates.nwk", "primates.nex", "replicates.nwk", "hominini.nwk")]
# Topology files: the fixtures' and the examples', not the dates files.
TREES += sorted(
    os.path.join(FIXTURES, f) for f in os.listdir(FIXTURES) if f.endswith(".txt") and "dates" not in f
) + [os.path.join(EXAMPLES, "bootstrap.txt")]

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
    says it: without "halvorp: " (a topology file's program has none) and
    the input's name."""
    last = err.rstrip("\n").split("\n")[-1]
    if last.startswith("halvorp: "):
        last = last[len("halvorp: "):]
    for p in (name + ": ", name + ":"):
        if last.startswith(p):
            return last[len(p):]
    return last


def same(halvorp, path, kw):
    """root_file(path) as the command line on path, root(text) as the
    command line on the text as standard input."""
    with open(path, "rb") as f:
        text = f.read()
    byname = commandline([path] + cliargs(kw))
    piped = commandline(["-"] + cliargs(kw), stdin=text)
    if "topology file is not specified" in piped.out:
        # A topology file's program reads no standard input: the text is
        # the file's, named "-".
        piped = Ran(byname.out.replace(path, "-"), byname.err.replace(path, "-"), byname.status)
    for run, ran, name in ((lambda: halvorp.root_file(path, **kw), byname, path),
                           (lambda: halvorp.root(text, **kw), piped, "-")):
        try:
            r = run()
        except halvorp.Error as e:
            assert ran.status == 1, ran.err
            # A topology file's program says it on standard output.
            assert str(e) in (refusal(ran.err, name), refusal(ran.out, name))
            continue
        assert ran.status == (1 if any(t.left_out for t in r.trees) else 0), ran.err
        assert r.text == ran.out
        assert str(r) == ran.out
        assert r.notes == ran.err


@pytest.mark.parametrize("kw", OPTIONS, ids=repr)
@pytest.mark.parametrize("path", TREES, ids=os.path.basename)
def test_as_the_command_line(halvorp, path, kw):
    same(halvorp, path, kw)


@pytest.mark.parametrize("tree,dates,kw", DATED, ids=repr)
def test_dates_as_the_command_line(halvorp, tree, dates, kw):
    same(halvorp, os.path.join(FIXTURES, tree), dict(kw, method="rtt", dates=os.path.join(FIXTURES, dates)))
