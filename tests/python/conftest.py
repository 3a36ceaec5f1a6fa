"""What the module's tests share: the command line they compare it with
(HALVORP_CLI, else build/release/halvorp), the fixtures, a run of the
command line, and random trees.

The module itself is the installed one (tests/run.sh installs it into
build/python/site and puts that on PYTHONPATH).
"""

import os
import random
import subprocess

import pytest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(TOP, "tests", "e2e", "fixtures")
EXAMPLES = os.path.join(TOP, "examples")
CLI = os.environ.get("HALVORP_CLI", os.path.join(TOP, "build", "release", "halvorp"))


class Ran:
    def __init__(self, out, err, status):
        self.out, self.err, self.status = out, err, status


def commandline(args, stdin=b"", cwd=None):
    """The command line run on args, standard input given, its outputs as
    bytes decoded as the module decodes them."""
    p = subprocess.run([CLI] + list(args), input=stdin, capture_output=True, cwd=cwd, timeout=600)
    dec = lambda b: b.decode("utf-8", "surrogateescape")
    return Ran(dec(p.stdout), dec(p.stderr), p.returncode)


def cliargs(kw):
    """The module's keywords as the command line's options."""
    a = []
    og = kw.get("outgroup")
    if og is not None:
        og = [og] if isinstance(og, (str, int)) else list(og)
        nums = [str(x) for x in og if isinstance(x, int)]
        if nums:
            a += ["-o"] + nums
        for x in og:
            if isinstance(x, str):
                a += ["--outgroup", x]
    if kw.get("method"):
        a += ["--root", kw["method"]]
    if kw.get("dates") is not None:
        a += ["--dates", kw["dates"]]
    if kw.get("nonclade", "fail") != "fail":
        a += ["--nonclade", kw["nonclade"]]
    if kw.get("labels", "support") != "support":
        a += ["--labels", kw["labels"]]
    if kw.get("binary_root") is False:
        a += ["--no-binary-root"]
    if kw.get("keep_going"):
        a += ["--keep-going"]
    if kw.get("threads") is not None:
        a += ["--threads", str(kw["threads"])]
    if kw.get("allow_negative_rate"):
        a += ["--allow-negative-rate"]
    if kw.get("input_format"):
        a += ["--from", kw["input_format"]]
    if kw.get("mark_rooted"):
        a += ["--mark-rooted"]
    return a


def randtree(n, seed, supports=False):
    """A random unrooted binary tree of n leaves L0... with lengths (and
    supports on the inner branches)."""
    rng = random.Random(seed)
    nodes = ["L%d:%.4f" % (i, rng.uniform(0.01, 1)) for i in range(n)]
    while len(nodes) > 3:
        a = nodes.pop(rng.randrange(len(nodes)))
        b = nodes.pop(rng.randrange(len(nodes)))
        s = "%d" % rng.randrange(101) if supports else ""
        nodes.append("(%s,%s)%s:%.4f" % (a, b, s, rng.uniform(0.01, 1)))
    return "(" + ",".join(nodes) + ");\n"


@pytest.fixture(scope="session")
def halvorp():
    import halvorp as h

    return h
