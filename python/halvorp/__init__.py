"""Root phylogenetic trees exactly, in process: halvorp's core for Python.

    >>> import halvorp
    >>> print(halvorp.root("(A:1,B:2,(C:3,D:4):1);", outgroup="A"), end="")
    (A:0.5,(B:2,(C:3,D:4):1):0.5);

root() and root_file() give what the command line writes for the same
input and options, byte for byte, with each tree's result beside it;
draw() and svg() the drawings.  The keywords are the command line's
options; a refusal of the command line is a halvorp.Error with its words.
The arguments are checked here and made plain values; the run itself is
the core's (halvorp._core), with the GIL released.
"""

import collections.abc
import math
import os
import re
import threading

from . import _core

__version__ = _core.version
__all__ = ["root", "root_file", "draw", "svg", "Result", "Tree", "Error", "__version__"]


class Error(ValueError):
    """A refusal of the run, in the command line's words without its
    "halvorp: FILE: " prefix ("tree 1: unknown outgroup name Z").

    tree, line and column: where the fault is (int), or None.
    """

    def __init__(self, message, tree=None, line=None, column=None):
        super().__init__(message)
        self.tree = tree
        self.line = line
        self.column = column


class Tree:
    """One input tree's result.

    number: its place in the input, from 1.  name: the tree's name (a
    Nexus statement's, or its label), or None.  newick: the rooted tree's
    text (a Newick tree's line without its newline, a Nexus tree's Newick
    with its ';'), or None if the tree was left out.  figures: the
    figures line's keys and values (numbers as float, unrounded; "method"
    and "branch" as str; None for a figure this root has not), or None
    without a criterion.  left_out: why the tree was left out, or None.
    """

    __slots__ = ("number", "name", "figures", "left_out", "_newick", "_text", "_at")

    def __init__(self, number, name, newick, figures, left_out, text=None, at=None):
        self.number = number
        self.name = name
        self.figures = figures
        self.left_out = left_out
        self._newick = newick
        self._text = text
        self._at = at

    @property
    def newick(self):
        if self._newick is None and self._at is not None:
            # A Newick tree's text is its line of the run's text, sliced
            # when asked for: a big tree is held once.
            a, b = self._at
            return self._text[a : b - 1]
        return self._newick

    def __repr__(self):
        return "Tree(number=%d, name=%r, left_out=%r)" % (self.number, self.name, self.left_out)


class Result:
    """A run's result.

    text: exactly what the command line writes on standard output (str(result)
    is the same).  trees: a Tree per input tree.  notes: what the command
    line writes on standard error, its lines as it prints them ("halvorp:
    -: tree 1: minvar variance=... "), the input named "-" for root() and
    by its path for root_file().
    """

    __slots__ = ("text", "trees", "notes")

    def __init__(self, text, trees, notes):
        self.text = text
        self.trees = trees
        self.notes = notes

    def __str__(self):
        return self.text

    def __repr__(self):
        return "Result(%d trees, %d bytes of text)" % (len(self.trees), len(self.text))


_FORMATS = {None: 0, "newick": 1, "nexus": 2, "topology": 3}
_MAXTHREADS = 1024
_MAXWIDTH = 10000


def _refused(f, *args):
    """f's result, a refusal of the core's raised as Error with its words."""
    try:
        return f(*args)
    except _core.Refusal as e:
        raise Error(str(e)) from None


def _fsbytes(s):
    return s.encode("utf-8", "surrogateescape")


def _flag(name, v):
    if not isinstance(v, bool):
        raise TypeError("%s must be True or False, not %s" % (name, type(v).__name__))
    return v


def _word(name, v):
    if not isinstance(v, str):
        raise TypeError("%s must be a str, not %s" % (name, type(v).__name__))
    try:
        v.encode("utf-8")
    except UnicodeEncodeError:
        # a lone surrogate: no option word, and the core takes UTF-8 alone
        raise ValueError("%s must be text, not %r" % (name, v)) from None
    return v


def _int(name, v):
    if isinstance(v, bool) or not isinstance(v, int):
        raise TypeError("%s must be an int, not %s" % (name, type(v).__name__))
    return v


def _outgroup(og):
    """The outgroup as names (bytes) and leaf numbers."""
    if og is None:
        return [], []
    if isinstance(og, (str, bytes)) or (isinstance(og, int) and not isinstance(og, bool)):
        og = [og]
    elif not isinstance(og, collections.abc.Iterable):
        raise TypeError(
            "outgroup must be a name, leaf number or an iterable of them, not %s" % type(og).__name__
        )
    items = og if isinstance(og, list) else list(og)
    kinds = set(map(type, items))
    # A list of thousands (a clade's leaves) goes in whole-list steps.
    if items and kinds == {int}:
        return [], _leaves(items)
    if kinds == {str}:
        return [x.encode("utf-8", "surrogateescape") for x in items], []
    names, leaves = [], []
    for x in items:
        if isinstance(x, str):
            names.append(_fsbytes(x))
        elif isinstance(x, bytes):
            names.append(x)
        elif isinstance(x, int) and not isinstance(x, bool):
            leaves.append(int(x))
        else:
            raise TypeError("outgroup's members must be names (str) or leaf numbers (int), not %s"
                            % type(x).__name__)
    if not names and not leaves:
        raise ValueError("outgroup holds no name and no leaf number")
    return names, _leaves(leaves) if leaves else leaves


def _leaves(leaves):
    """Leaf numbers checked as -o checks them; one larger than any tree
    holds saturates."""
    if min(leaves) < 0:
        raise Error("invalid leaf number %d" % min(leaves))
    if max(leaves) > 2**64 - 1:
        leaves = [min(x, 2**64 - 1) for x in leaves]
    return leaves


def _csvfield(s):
    return '"' + s.replace('"', '""') + '"'


def _dates(dates):
    """The dates as a table's text, or a file's path; and the name that
    the messages give them."""
    if isinstance(dates, collections.abc.Mapping):
        rows = ["name,date"]
        keys = []
        for k, v in dates.items():
            if not isinstance(k, str):
                raise TypeError("dates' names must be str, not %s" % type(k).__name__)
            if isinstance(v, bool) or not isinstance(v, (int, float, str)):
                raise TypeError("dates' dates must be decimal years (float, int) or date strings (str), "
                                "not %s (for %r)" % (type(v).__name__, k))
            if isinstance(v, float) and not math.isfinite(v):
                raise Error("dates: %s: the date %r is not a finite number" % (k, v))
            rows.append(_csvfield(k) + "," + _csvfield(v if isinstance(v, str) else repr(v)))
            keys.append(k)
        return "\n".join(rows) + "\n", False, keys
    if isinstance(dates, (str, bytes, os.PathLike)):
        path = os.fsdecode(dates)
        if not path:
            raise Error("--dates needs a file name")
        return path, True, None
    raise TypeError("dates must be a dict of name to date or a path, not %s" % type(dates).__name__)


def _request(outgroup, method, dates, nonclade, labels, binary_root, keep_going, threads,
             allow_negative_rate, input_format, mark_rooted, width=80, ascii=False):
    """The options as the core's plain values, checked as the command line
    checks its own (by the core), with its words."""
    names, leaves = _outgroup(outgroup)
    m = 0 if method is None else _refused(_core.methodof, _word("method", method))
    closest = _refused(_core.closestof, _word("nonclade", nonclade))
    labelnames = _refused(_core.namesof, _word("labels", labels))
    if threads is None:
        threads = 0
    elif _int("threads", threads) < 1 or threads > _MAXTHREADS:
        raise Error("invalid thread count %d (1 to %d)" % (threads, _MAXTHREADS))
    if input_format is not None:
        _word("input_format", input_format)
        if input_format not in _FORMATS:
            raise ValueError("input_format must be None, 'newick', 'nexus' or 'topology', not %r"
                             % input_format)
    if _int("width", width) < 1 or width > _MAXWIDTH:
        raise Error("invalid width %d" % width)
    for name, v in (("binary_root", binary_root), ("keep_going", keep_going),
                    ("allow_negative_rate", allow_negative_rate), ("mark_rooted", mark_rooted),
                    ("ascii", ascii)):
        _flag(name, v)
    table = None
    datesfile = False
    keys = None
    if dates is not None:
        table, datesfile, keys = _dates(dates)
    opts = {
        "format": _FORMATS[input_format],
        "names": names,
        "leaves": leaves,
        "method": m,
        "closest": closest,
        "labelnames": labelnames,
        "keepgoing": keep_going,
        "threads": threads,
        "negativerate": allow_negative_rate,
        "binary": binary_root,
        "mark": mark_rooted,
        "width": width,
        "ascii": ascii,
        "dates": table,
        "datesfile": datesfile,
        "datesname": table if datesfile else "dates",
        # Python runs a signal's handler on the main thread alone.
        "interruptible": threading.current_thread() is threading.main_thread(),
    }
    _refused(_core.check, opts)
    return opts, keys


def _message(text, input, tree, line):
    """The command line's message without its "FILE: " (or "FILE:") prefix."""
    if input and text.startswith(input + ": "):
        return text[len(input) + 2 :]
    if input and line is not None and text.startswith(input + ":"):
        return text[len(input) + 1 :]
    return text


def _datesmessage(msg, keys):
    """A dict's dates are read as a table made of it ("name,date", then a
    row a name): a fault of row K is said of its name."""
    head = "dates file dates: "
    if not msg.startswith(head):
        return msg
    rest = msg[len(head) :]
    if rest.startswith("line "):
        k, colon, why = rest[5:].partition(": ")
        if colon and k.isdigit() and 2 <= int(k) <= len(keys) + 1:
            return "dates: %s: %s" % (keys[int(k) - 2], why)
    return "dates: " + rest


def _run(input, isfile, name, opts, keys, want):
    opts["want"] = want
    r = _core.run(input, isfile, name, opts)
    if "oserror" in r:
        raise OSError(r["oserror"], os.strerror(r["oserror"]), name)
    if r["error"] is not None:
        text, inp, reason, tree, line, column = r["error"]
        msg = _message(text, inp, tree, line)
        if keys is not None:
            msg = _datesmessage(msg, keys)
        if want == "svg":
            # The command line's words are of its option's file; svg() has none.
            m = re.match(r"--svg tree\.svg draws one tree, and the input holds (\w+)", msg)
            if m:
                msg = "svg() draws one tree, and the input holds %s" % m.group(1)
        raise Error(msg, tree, line, column)
    if want != "text":
        return r["text"]
    text = r["text"]
    trees = []
    for number, tname, newick, a, b, figures, left in r["trees"]:
        if left is not None:
            prefix = "%s: tree %d: " % (name, number)
            if left.startswith(prefix):
                left = left[len(prefix) :]
        at = (a, b) if newick is None and left is None and b > a else None
        trees.append(Tree(number, tname or None, newick, figures, left, text if at else None, at))
    return Result(text, trees, r["notes"])


def _text(text):
    if isinstance(text, str):
        return _fsbytes(text)
    if isinstance(text, bytes):
        return text
    raise TypeError("text must be str or bytes, not %s" % type(text).__name__)


def root(text, *, outgroup=None, method=None, dates=None, nonclade="fail", labels="support",
         binary_root=True, keep_going=False, threads=None, allow_negative_rate=False,
         input_format=None, mark_rooted=False):
    """Roots every tree of text as the command line roots its input.

    text:        a whole file's text (str or bytes): Newick, Nexus or a
                 topology file, told by its first bytes (or input_format).
    outgroup:    a leaf name, an iterable of names (a clade), or leaf numbers
                 (int, as -o takes them: of the first tree, from 1); None: no
                 outgroup.
    method:      with no outgroup, "midpoint" (None), "minvar", "rtt" or "mad"
                 (--root).
    dates:       for "rtt": a dict of leaf name to a decimal year or a date
                 string (any form --dates reads), or a dates file's or
                 table's path (--dates).
    nonclade:    "fail", or "closest": an outgroup that is no clade roots on
                 its closest split (--nonclade).
    labels:      "support": labels after ")" are the branches' supports and
                 move with them, or "names": they name nodes (--labels).
    binary_root: a root node of two children, the root branch split (True),
                 or the unrooted form's top of three (False,
                 --no-binary-root).  A topology file is written as its own
                 default with True; False is refused for it, as the command
                 line refuses --no-binary-root there.
    keep_going:  a tree that cannot be rooted is left out (its Tree says
                 why), not raised (--keep-going).
    threads:     threads for MAD and the dates (None: every core; any count
                 gives the same result) (--threads).
    allow_negative_rate: for "rtt", admit roots of a negative rate
                 (--allow-negative-rate).
    input_format: None (the first bytes tell), "newick", "nexus" or
                 "topology" (--from).
    mark_rooted: "[&R] " before each Newick tree (--mark-rooted).

    Returns a Result: .text, the command line's standard output byte for
    byte, .trees and .notes.  Raises halvorp.Error on a refusal of the
    command line, TypeError or ValueError on a keyword of the wrong type
    or value.  A KeyboardInterrupt stops a MAD run.
    """
    opts, keys = _request(outgroup, method, dates, nonclade, labels, binary_root, keep_going,
                          threads, allow_negative_rate, input_format, mark_rooted)
    return _run(_text(text), False, "-", opts, keys, "text")


def root_file(path, *, outgroup=None, method=None, dates=None, nonclade="fail", labels="support",
              binary_root=True, keep_going=False, threads=None, allow_negative_rate=False,
              input_format=None, mark_rooted=False):
    """Roots every tree of the file at path, read as the command line reads
    it (streamed, one tree in memory); the keywords are root()'s.

    The messages and notes name the file by path as given.  A file that
    cannot be opened raises OSError (FileNotFoundError, ...), as open()
    does.
    """
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError("path must be a str, bytes or os.PathLike, not %s" % type(path).__name__)
    name = os.fsdecode(path)
    opts, keys = _request(outgroup, method, dates, nonclade, labels, binary_root, keep_going,
                          threads, allow_negative_rate, input_format, mark_rooted)
    return _run(_fsbytes(name), True, name, opts, keys, "text")


def draw(text, *, width=80, ascii=False, outgroup=None, method=None, dates=None, nonclade="fail",
         labels="support", binary_root=True, keep_going=False, threads=None,
         allow_negative_rate=False, input_format=None, mark_rooted=False):
    """The rooted trees of text drawn as the command line's --draw draws
    them on standard output: width columns (--width, 1 to 10000), ASCII
    only with ascii=True (--draw=ascii).  The other keywords are root()'s.
    """
    opts, keys = _request(outgroup, method, dates, nonclade, labels, binary_root, keep_going,
                          threads, allow_negative_rate, input_format, mark_rooted, width, ascii)
    return _run(_text(text), False, "-", opts, keys, "draw")


def svg(text, *, outgroup=None, method=None, dates=None, nonclade="fail", labels="support",
        binary_root=True, keep_going=False, threads=None, allow_negative_rate=False,
        input_format=None, mark_rooted=False):
    """The rooted tree of text as the SVG picture the command line's --svg
    writes (text of one tree).  The keywords are root()'s.
    """
    opts, keys = _request(outgroup, method, dates, nonclade, labels, binary_root, keep_going,
                          threads, allow_negative_rate, input_format, mark_rooted)
    return _run(_text(text), False, "-", opts, keys, "svg")
