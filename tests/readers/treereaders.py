"""What the readers tests share: the tree readers they check the program's
output with (a test without them exits 77, reported as skipped, except
under CI, where that is a failure) and random tree shapes.
"""

import importlib
import os
import sys

SKIP = 77


def need(*names):
    """The modules of the given names, imported, or the exit above."""
    try:
        return [importlib.import_module(name) for name in names]
    except ImportError as e:
        if os.environ.get("CI"):
            print(f"readers missing in CI: {e}")
            sys.exit(1)
        print(f"skipped: {e} (install python3-biopython and python3-dendropy)")
        sys.exit(SKIP)


def randshape(n, rng):
    """Branches of a random unrooted bifurcating tree over n leaves."""
    br = [[1, n + 1], [2, n + 1], [3, n + 1]]
    nxt = n + 2
    for leaf in range(4, n + 1):
        e = rng.choice(br)
        mid, far = nxt, e[1]
        nxt += 1
        e[1] = mid
        br += [[mid, far], [leaf, mid]]
    for e in br:
        rng.shuffle(e)
    rng.shuffle(br)
    return br
