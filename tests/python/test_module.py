"""The module's own surface: refusals and their parts beside the command
line's words, keywords of the wrong type or value, trees left out, each
tree's result and figures, the drawings, the version and the help."""

import os
import re
import subprocess

import pytest

from conftest import CLI, EXAMPLES, FIXTURES, cliargs, commandline

FIVE = "(A:1,B:2,(C:3,(D:1,E:4):2):0.5);\n"
PRIMATES = os.path.join(EXAMPLES, "primates.nwk")
REPLICATES = os.path.join(EXAMPLES, "replicates.nwk")


def cliwords(args, stdin):
    """The command line's refusal of stdin under args, without "halvorp: "
    and the input's name "-"."""
    ran = commandline(["-"] + args, stdin=stdin if isinstance(stdin, bytes) else stdin.encode())
    assert ran.status == 1, ran.err
    last = ran.err.rstrip("\n").split("\n")[-1]
    return re.sub(r"^halvorp: (-: ?|-:(?=\d))?", "", last)


# text, keywords, the Error's tree, line and column.
REFUSALS = [
    (FIVE, {"outgroup": "Z"}, 1, None, None),
    (FIVE, {"outgroup": ["A", "C"]}, 1, None, None),
    (FIVE, {"outgroup": 9}, 1, None, None),
    (FIVE, {"outgroup": [1, 1]}, None, None, None),
    (FIVE, {"outgroup": [1, "B"]}, None, None, None),
    (FIVE, {"outgroup": "A", "method": "mad"}, None, None, None),
    (FIVE, {"outgroup": 1, "method": "minvar"}, None, None, None),
    (FIVE, {"method": "rtt"}, None, None, None),
    (FIVE, {"method": "best"}, None, None, None),
    (FIVE, {"nonclade": "nearest"}, None, None, None),
    (FIVE, {"labels": "both"}, None, None, None),
    (FIVE, {"threads": 0}, None, None, None),
    (FIVE, {"threads": 1025}, None, None, None),
    (FIVE, {"allow_negative_rate": True}, None, None, None),
    (FIVE, {"outgroup": [1, 1], "method": "minvar"}, None, None, None),
    (FIVE, {"outgroup": [1, "B"], "method": "best"}, None, None, None),
    ("(A:1,B:x,C);\n", {}, 1, 1, 8),
    ("(A:1,B:1,C:1);\n((A,B);\n", {}, 2, 2, 7),
    ("(A:1,B:2);\n", {}, 1, None, None),
    ("(A,B,(C,D));\n(A,B,(C,E));\n", {"outgroup": ["C", "D"]}, 2, None, None),
    ("#NEXUS\nbegin trees;\ntree t = (A,B,(C,D));\nend;\n", {"input_format": "newick"}, None, None, None),
    (FIVE, {"input_format": "nexus"}, None, None, None),
    (b"\x1f\x8b\x08\x00", {}, None, None, None),
]


@pytest.mark.parametrize("text,kw,tree,line,column", REFUSALS, ids=repr)
def test_refusals_in_the_command_lines_words(halvorp, text, kw, tree, line, column):
    with pytest.raises(halvorp.Error) as e:
        halvorp.root(text, **kw)
    assert isinstance(e.value, ValueError)
    assert str(e.value) == cliwords(cliargs(kw), text)
    assert (e.value.tree, e.value.line, e.value.column) == (tree, line, column)


def test_a_dates_table_refused_by_its_row(halvorp, tmp_path):
    with pytest.raises(halvorp.Error) as e:
        halvorp.root(FIVE, method="rtt", dates={"A": 2001, "B": "2002-13-01"})
    assert str(e.value).startswith("dates: B: unreadable date 2002-13-01 (")
    (tmp_path / "d.txt").write_text("A 2001\nB 2002-13-01\n")
    path = str(tmp_path / "d.txt")
    with pytest.raises(halvorp.Error) as f:
        halvorp.root(FIVE, method="rtt", dates=path)
    assert str(f.value) == cliwords(["--root", "rtt", "--dates", path], FIVE)
    with pytest.raises(halvorp.Error) as g:
        halvorp.root(FIVE, method="rtt", dates=str(tmp_path / "none.txt"))
    assert str(g.value) == cliwords(["--root", "rtt", "--dates", str(tmp_path / "none.txt")], FIVE)


# keywords of the wrong type or value: the exception, and the keyword its message names.
BADKEYWORDS = [
    ({"outgroup": 2.5}, TypeError, "outgroup"),
    ({"outgroup": [None]}, TypeError, "outgroup"),
    ({"outgroup": True}, TypeError, "outgroup"),
    ({"outgroup": []}, ValueError, "outgroup"),
    ({"method": 3}, TypeError, "method"),
    ({"dates": 2001, "method": "rtt"}, TypeError, "dates"),
    ({"dates": {"A": [2001]}, "method": "rtt"}, TypeError, "dates"),
    ({"dates": {1: 2001}, "method": "rtt"}, TypeError, "dates"),
    ({"nonclade": None}, TypeError, "nonclade"),
    ({"labels": 1}, TypeError, "labels"),
    ({"binary_root": 1}, TypeError, "binary_root"),
    ({"keep_going": "yes"}, TypeError, "keep_going"),
    ({"threads": "2"}, TypeError, "threads"),
    ({"threads": 2.0}, TypeError, "threads"),
    ({"allow_negative_rate": None}, TypeError, "allow_negative_rate"),
    ({"input_format": "fasta"}, ValueError, "input_format"),
    ({"input_format": 1}, TypeError, "input_format"),
    ({"mark_rooted": 0}, TypeError, "mark_rooted"),
    # a word no UTF-8 holds (a lone surrogate) is named, not a codec's fault
    ({"method": "mad\udcff"}, ValueError, "method"),
    ({"nonclade": "\udcff"}, ValueError, "nonclade"),
    ({"labels": "\ud800"}, ValueError, "labels"),
]


@pytest.mark.parametrize("kw,exc,word", BADKEYWORDS, ids=repr)
def test_wrong_keywords_name_themselves(halvorp, kw, exc, word):
    with pytest.raises(exc) as e:
        halvorp.root(FIVE, **kw)
    assert word in str(e.value)
    with pytest.raises(TypeError):
        halvorp.root(FIVE, outgrup="A")


@pytest.mark.parametrize("text", [None, 1, ["(A,B,C);"], bytearray(b"(A,B,C);")], ids=repr)
def test_text_of_the_wrong_type(halvorp, text):
    with pytest.raises(TypeError, match="text"):
        halvorp.root(text)


def test_a_file_that_does_not_open(halvorp, tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        halvorp.root_file(str(tmp_path / "none.nwk"))
    assert e.value.filename == str(tmp_path / "none.nwk")
    with pytest.raises(IsADirectoryError):
        halvorp.root_file(tmp_path)


def test_keep_going_leaves_a_tree_out(halvorp):
    kw = {"outgroup": ["human", "chimp"]}
    with pytest.raises(halvorp.Error) as e:
        halvorp.root_file(REPLICATES, **kw)
    assert (str(e.value), e.value.tree) == ("tree 3: outgroup is not a clade", 3)
    r = halvorp.root_file(REPLICATES, keep_going=True, **kw)
    ran = commandline([REPLICATES, "--keep-going"] + cliargs(kw))
    assert (r.text, r.notes, ran.status) == (ran.out, ran.err, 1)
    assert [t.number for t in r.trees] == [1, 2, 3, 4, 5]
    assert [t.left_out for t in r.trees] == [None, None, "outgroup is not a clade", None, None]
    assert r.trees[2].newick is None
    assert [t.newick + "\n" for t in r.trees if t.newick] == ran.out.splitlines(True)
    # Every tree left out: no text, each one said why.
    r = halvorp.root("(A,B,(C,D));\n(A,C,(B,D));\n", outgroup="E", keep_going=True)
    assert r.text == "" and [t.left_out for t in r.trees] == ["unknown outgroup name E"] * 2
    assert r.notes.endswith("halvorp: -: 2 of 2 trees left out: 1, 2\n")


# Each tree's own text: a Newick tree's line, a Nexus tree's statement's
# Newick; its number and name.
@pytest.mark.parametrize("path", [PRIMATES, REPLICATES, os.path.join(EXAMPLES, "primates.nex"),
                                  os.path.join(FIXTURES, "nexus-mrbayes.t"),
                                  os.path.join(FIXTURES, "newick-hominini-names.nwk"),
                                  os.path.join(EXAMPLES, "bootstrap.txt"),
                                  os.path.join(FIXTURES, "apes-bootstrap.txt")],
                         ids=os.path.basename)
def test_each_trees_result(halvorp, path):
    r = halvorp.root_file(path)
    assert [t.number for t in r.trees] == list(range(1, len(r.trees) + 1))
    if path.endswith(".txt"):
        # A topology file's tree in the strict form, as --newick writes it.
        strict = commandline([path, "--newick"]).out
        assert [t.newick + "\n" for t in r.trees] == strict.splitlines(True)
    elif r.text.startswith("#NEXUS"):
        names = re.findall(r"^\s*tree\s+(\S+)\s*=\s*\[&R\] (.*)$", r.text, re.M | re.I)
        assert [(t.name, t.newick) for t in r.trees] == names
    else:
        assert [t.newick + "\n" for t in r.trees] == r.text.splitlines(True)
        assert all(t.figures is None and t.left_out is None for t in r.trees)


def test_a_newick_trees_name_is_its_label(halvorp):
    r = halvorp.root("((A,B),C,D)root;\n(A,B,(C,D));\n", outgroup="A")
    assert [t.name for t in r.trees] == ["root", None]


FIGURES = [
    (FIVE, {"method": "minvar"}),
    (FIVE, {"method": "mad"}),
    (FIVE, {"method": "rtt", "dates": {"A": 2000, "B": 2004.5, "C": "2010-06-15", "D": "2001", "E": 2006}}),
    (FIVE, {"method": "rtt", "dates": {"A": 2000.25, "B": "2004-XX-XX", "C": 2010, "D": 2001, "E": "2006-02"}}),
    (open(REPLICATES).read(), {"method": "mad", "threads": 1}),
]


# The figures as numbers, against the line the command line prints.
@pytest.mark.parametrize("text,kw", FIGURES, ids=repr)
def test_figures_are_the_lines(halvorp, tmp_path, text, kw):
    r = halvorp.root(text, **kw)
    args = ["-"] + cliargs({k: v for k, v in kw.items() if k != "dates"})
    if "dates" in kw:
        (tmp_path / "d.tsv").write_text("".join("%s\t%s\n" % (k, v) for k, v in kw["dates"].items()))
        args += ["--dates", str(tmp_path / "d.tsv")]
    ran = commandline(args, stdin=text.encode())
    assert r.text == ran.out
    lines = [l for l in ran.err.splitlines() if re.match(r"halvorp: -: tree \d+: %s " % kw["method"], l)]
    assert len(lines) == len(r.trees)
    for t, line in zip(r.trees, lines):
        words = line.split(": ", 3)[3].split(" ")
        assert list(t.figures) == ["method"] + [w.split("=")[0] for w in words[1:]]
        assert t.figures["method"] == words[0]
        for w in words[1:]:
            k, v = w.split("=", 1)
            got = t.figures[k]
            if k == "branch":
                assert got == v
            elif v == "none":
                assert got is None
            else:
                assert isinstance(got, float)
                assert got == pytest.approx(float(v.rstrip("%")), rel=1e-5, abs=1e-9)


DRAWINGS = [
    (PRIMATES, {"outgroup": "macaque"}),
    (PRIMATES, {"width": 40, "ascii": True}),
    (REPLICATES, {"outgroup": ["human", "chimp"], "keep_going": True, "width": 60}),
    (os.path.join(EXAMPLES, "primates.nex"), {"method": "mad", "ascii": True}),
    (os.path.join(FIXTURES, "newick-ladder-supports.nwk"), {"width": 1}),
    (os.path.join(EXAMPLES, "bootstrap.txt"), {"outgroup": 6, "width": 60, "ascii": True}),
]


@pytest.mark.parametrize("path,kw", DRAWINGS, ids=repr)
def test_drawings_as_the_command_line(halvorp, tmp_path, path, kw):
    kw = dict(kw)
    width, ascii = kw.pop("width", 80), kw.pop("ascii", False)
    text = open(path, "rb").read()
    args = [path, "--draw=ascii" if ascii else "--draw", "--width", str(width)] + cliargs(kw)
    assert halvorp.draw(text, width=width, ascii=ascii, **kw) == commandline(args).out
    if "keep_going" in kw:
        return
    svg = str(tmp_path / "t.svg")
    ran = commandline([path, "--svg", svg, "-u", str(tmp_path / "out")] + cliargs(kw))
    if ran.status == 0:
        assert halvorp.svg(text, **kw) == open(svg, encoding="utf-8").read()
    else:
        with pytest.raises(halvorp.Error) as e:
            halvorp.svg(text, **kw)
        # The command line's words are of its option's file; svg() has none.
        assert re.search(r"--svg \S+ draws one tree, and the input holds (\d+)", ran.err)
        n = re.search(r"--svg \S+ draws one tree, and the input holds (\d+)", ran.err).group(1)
        assert str(e.value) == "svg() draws one tree, and the input holds %s" % n


@pytest.mark.parametrize("width", [0, 10001, "80"], ids=repr)
def test_a_width_out_of_range(halvorp, width):
    with pytest.raises((halvorp.Error, TypeError), match="width"):
        halvorp.draw(FIVE, width=width)


def test_version_and_help(halvorp):
    out = subprocess.run([CLI, "--version"], capture_output=True, text=True).stdout
    assert out == "halvorp %s\n" % halvorp.__version__
    doc = halvorp.root.__doc__
    for word in ("text", "outgroup", "method", "dates", "nonclade", "labels", "binary_root",
                 "keep_going", "threads", "allow_negative_rate", "input_format", "mark_rooted"):
        assert re.search(r"^\s+%s:" % word, doc, re.M), word
    for f in (halvorp.root_file, halvorp.draw, halvorp.svg):
        assert f.__doc__
    stub = os.path.join(os.path.dirname(halvorp.__file__), "__init__.pyi")
    assert os.path.exists(stub)


def test_bytes_and_names_beyond_ascii(halvorp):
    text = "(Ångström:1,'b c':2,(C:3,Dé:1):2);\n"
    r = halvorp.root(text, outgroup="Ångström")
    ran = commandline(["-", "--outgroup", "Ångström"], stdin=text.encode())
    assert r.text == ran.out
    raw = b"(A\xff:1,B:2,(C:3,D:1):2);\n"
    r = halvorp.root(raw, outgroup=b"A\xff")
    assert r.text == commandline(["-", "--outgroup", b"A\xff"], stdin=raw).out
    assert r.text.encode("utf-8", "surrogateescape").startswith(b"(A\xff:")
