"""Bad and huge inputs: the fuzz corpus of the Newick and Nexus targets
through root(), each run as the command line's on the same text; texts
deep and wide beyond any stack, and a name of megabytes, rooted or
refused, never a crash."""

import os
import subprocess

import pytest

from conftest import TOP, cliargs, commandline


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    d = tmp_path_factory.mktemp("corpus")
    subprocess.run(["bash", os.path.join(TOP, "fuzz", "corpus.sh"), str(d)], check=True,
                   capture_output=True)
    return d


def same_as_cli(halvorp, text, kw):
    """root(text) against the command line on it as standard input: a
    mismatch's words, or None."""
    ran = commandline(["-"] + cliargs(kw), stdin=text)
    try:
        r = halvorp.root(text, **kw)
    except halvorp.Error as e:
        last = ran.err.rstrip("\n").split("\n")[-1]
        for want in ("halvorp: -: " + str(e), "halvorp: -:" + str(e), "halvorp: " + str(e)):
            if last == want and ran.status == 1:
                return None
        return "refused %r, the command line: %r" % (str(e), last)
    if (r.text, r.notes) != (ran.out, ran.err):
        return "wrote %r %r, the command line %r %r" % (r.text[:200], r.notes[:200], ran.out[:200], ran.err[:200])
    return None


@pytest.mark.parametrize("target,kw", [
    ("nwk", {"input_format": "newick"}),
    ("nwk", {"input_format": "newick", "outgroup": [1, 2], "keep_going": True}),
    ("nwk", {"input_format": "newick", "method": "mad", "binary_root": False}),
    ("nex", {"input_format": "nexus"}),
    ("nex", {"input_format": "nexus", "outgroup": 2, "nonclade": "closest", "labels": "names"}),
], ids=repr)
def test_fuzz_corpus(halvorp, corpus, target, kw):
    files = sorted((corpus / target).iterdir())
    assert len(files) > 50
    bad = []
    for f in files:
        text = f.read_bytes()[2:]
        why = same_as_cli(halvorp, text, kw)
        if why:
            bad.append("%s: %s" % (f.name, why))
    assert bad == []


def caterpillar(n):
    return "(" * (n - 1) + "L0" + "".join(",L%d:1)" % i for i in range(1, n)) + ";\n"


@pytest.mark.parametrize("text,kw", [
    ("(" * 1000000 + "A" + ")" * 1000000 + ";\n", {}),
    ("(" * 1000000 + "A,B" + ")" * 1000000 + ";\n", {"outgroup": "A"}),
    (caterpillar(200000), {"outgroup": "L7"}),
    (caterpillar(200000), {}),
    ("(" + ",".join("L%d:0.5" % i for i in range(300000)) + ");\n", {"outgroup": [5, 9], "binary_root": False}),
    ("(A,B,'" + "x" * 20000000 + "');\n", {"outgroup": 3}),
    ("(A,B,(C,D" + ",(E" * 100000 + ")" * 100000 + "));\n", {"method": "minvar"}),
], ids=lambda v: repr(v)[:40])
def test_deep_wide_and_long(halvorp, text, kw):
    assert same_as_cli(halvorp, text.encode(), kw) is None
