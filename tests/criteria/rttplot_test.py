#!/usr/bin/python3
"""The --rtt-plot picture checked as a person would see it.

Usage: rttplot_test.py PROGRAM

Clock-like trees of 3, 20, 500 and 100,000 leaves (a few leaves off the
clock, a few without a date, names that XML must escape or that are not
UTF-8) go through `--root rtt --rtt-plot --residuals`, with and without
--clock-filter. Each picture must be well-formed XML (xmllint) and
self-contained (no script, no reference to another file), hold a dot for
each fitted leaf, a grey ring for each leaf left out and a red one for
each leaf whose residual in the table lies beyond three interquartile
ranges (the test's own quartiles), name only those (most of the first
dozen), give the figures line's rate, root date and r2 in its legend, stay
within a few hundred bytes a leaf, and render in headless Chromium to a
picture that is not blank: the dots' blue, the far leaves' red and the
dark ink of the axes and the line are there. A %d name writes a picture
a tree.

Exits 77 (reported as skipped) when chromium or xmllint is not installed,
except under CI, where that is a failure.
"""

import os
import random
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pictures import png_pixels, tools  # noqa: E402

PROG = sys.argv[1]
CHROMIUM, XMLLINT = tools()

SVG = "{http://www.w3.org/2000/svg}"
failures = []


def render(svg, work):
    png = os.path.join(work, "shot.png")
    args = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--hide-scrollbars", f"--user-data-dir={os.path.join(work, 'profile')}",
            "--window-size=900,700", f"--screenshot={png}", "file://" + svg]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300,
                   check=True)
    return png_pixels(png)


def clocktree(n, seed, far, undated):
    """A tree of n leaves whose distances from its root follow their dates,
    the leaves numbered in far lying a fifth of the height off the clock,
    and the dates (None for the undated); leaf 0 is named to be escaped,
    leaf 1 holds a byte that is no UTF-8 (its name as bytes)."""
    rnd = random.Random(seed)
    dates = [2000 + rnd.uniform(0, 20) for _ in range(n)]
    names = [f"s{i}".encode() for i in range(n)]
    names[0] = b"'a<b & c>'"
    if n > 1:
        names[1] = b"'bad\xffname'"
    items = [(names[i], dates[i], i) for i in range(n)]
    rnd.shuffle(items)
    rate = 0.002
    while len(items) > 3:
        nxt = []
        for k in range(0, len(items) - 1, 2):
            (ta, da, ia), (tb, db, ib) = items[k], items[k + 1]
            t = min(da, db) - rnd.expovariate(1.0) * 0.5
            la = (da - t) * rate * rnd.uniform(0.95, 1.05) + (0.02 if ia in far else 0)
            lb = (db - t) * rate * rnd.uniform(0.95, 1.05) + (0.02 if ib in far else 0)
            nxt.append((b"(%s:%.6f,%s:%.6f)" % (ta, la, tb, lb), t, -1))
        if len(items) % 2:
            nxt.append(items[-1])
        items = nxt
    t = min(x[1] for x in items) - 1
    text = b"(" + b",".join(b"%s:%.6f" % (x[0], (x[1] - t) * rate) for x in items) + b");\n"
    return text, names, [None if i in undated else dates[i] for i in range(n)]


def value(name):
    """A quoted label's value, as the picture shows it."""
    s = name.decode("utf-8", "replace")
    return s[1:-1] if s.startswith("'") else s


def quantile(v, q):
    """numpy's percentile: linear between the order statistics."""
    v = sorted(v)
    h = (len(v) - 1) * q
    lo = int(h)
    return v[lo] + (v[lo + 1] - v[lo]) * (h - lo) if lo + 1 < len(v) else v[lo]


def check(what, n, seed, nfar, nundated, filt, work):
    rnd = random.Random(seed + 1)
    far = set(rnd.sample(range(n), nfar))
    undated = set(rnd.sample([i for i in range(2, n) if i not in far], nundated))
    text, names, dates = clocktree(n, seed, far, undated)
    # a file name for the title that XML must escape, with a byte that is
    # no UTF-8
    tree = b"a&b<\xff>.nwk"
    with open(os.path.join(work.encode(), tree), "wb") as f:
        f.write(text)
    with open(os.path.join(work, "d.tsv"), "wb") as f:
        f.write(b"strain\tdate\n")
        for nm, d in zip(names, dates):
            if d is not None:
                f.write(b"%s\t%.4f\n" % (nm.strip(b"'"), d))
    svg = os.path.join(work, "plot.svg")
    args = [PROG.encode(), tree, b"--root", b"rtt", b"--dates", b"d.tsv", b"--rtt-plot", svg.encode(),
            b"--residuals", b"r.tsv"]
    if filt:
        args += [b"--clock-filter", b"3"]
    r = subprocess.run(args, cwd=work, capture_output=True)
    if r.returncode != 0:
        failures.append(f"{what}: status {r.returncode}: {r.stderr!r}")
        return
    line = r.stderr.decode("utf-8", "replace").split("\n")[0]
    figures = dict(kv.split("=", 1) for kv in line.split() if "=" in kv)
    lint = subprocess.run([XMLLINT, "--noout", svg], capture_output=True, text=True)
    if lint.returncode != 0:
        failures.append(f"{what}: xmllint: {lint.stderr}")
        return
    body = open(svg, "rb").read()
    if re.search(rb"<script|href|url\(|@import|<image|<foreignObject", body):
        failures.append(f"{what}: not self-contained")
    if len(body) > 200 * n + 16384:
        failures.append(f"{what}: {len(body)} bytes for {n} leaves")
    root = ET.parse(svg).getroot()
    texts = [t.text or "" for t in root.iter(SVG + "text")]
    if texts[0] != "a&b<\ufffd>.nwk, tree 1":
        failures.append(f"{what}: title {texts[0]!r}")
    # The table's leaves: those the filter left out, and those far out at
    # the end, by the residuals of the leaves in the fit.
    rows = [l.split("\t") for l in open(os.path.join(work, "r.tsv"), encoding="utf-8",
                                        errors="replace").read().splitlines()[1:]]
    dated = [row for row in rows if row[1] != "NA"]
    left = {row[0] for row in dated if filt and row[-1] == "TRUE"}
    res = [float(row[4]) for row in dated if row[0] not in left]
    med, iqr = quantile(res, 0.5), quantile(res, 0.75) - quantile(res, 0.25)
    top = max(float(row[2]) for row in rows)
    out = {row[0] for row in dated if abs(float(row[4]) - med) > max(3 * iqr, 1e-12 * top)}
    dots = rings = reds = 0
    for g in root.iter(SVG + "g"):
        if g.get("stroke-linecap") == "round":
            dots += sum(p.get("d").count("h0") for p in g.iter(SVG + "path"))
        if g.get("stroke") == "#888888":
            rings += len(list(g.iter(SVG + "circle")))
        if g.get("stroke") == "#d62728":
            reds += len(list(g.iter(SVG + "circle")))
    if (dots, rings, reds) != (len(dated) - len(left), len(left), len(out)):
        failures.append(f"{what}: {dots} dots, {rings} grey and {reds} red rings for {len(dated)} dated "
                        f"leaves, {len(left)} left out, {len(out)} far out")
    legend = " ".join(texts)
    for key, label in (("rate", "rate "), ("root_date", "root date "), ("r2", "r\u00b2 ")):
        if label + figures[key] not in legend:
            failures.append(f"{what}: legend lacks {label}{figures[key]}: {legend[:300]}")
    if f"{len(dated) - len(left)} lea" not in legend:
        failures.append(f"{what}: legend does not count {len(dated) - len(left)} leaves in the fit")
    # Those named are of the far and the left out, most of the first dozen.
    shown = {t for t in texts if t in {row[0] for row in rows}}
    marked = out | left
    if not shown <= marked or len(shown) < min(len(marked), 12) * 2 // 3:
        failures.append(f"{what}: named {sorted(shown)} of {sorted(marked)}")
    w, h, px = render(svg, work)
    inside = [px[y][x] for y in range(min(h, 600)) for x in range(min(w, 900))]
    blue = sum(1 for p in inside if p[2] > 120 and p[2] - p[0] > 60)
    red = sum(1 for p in inside if p[0] > 150 and p[0] - max(p[1], p[2]) > 80)
    dark = sum(1 for p in inside if max(p) < 80)
    if blue < min(len(dated), 200) * 4:
        failures.append(f"{what}: {blue} blue pixels for {len(dated)} dots")
    if out and red < 20:
        failures.append(f"{what}: the far leaves' red not seen ({red} pixels)")
    if dark < 1000:
        failures.append(f"{what}: the axes and the line not seen ({dark} dark pixels)")
    return len(out), len(left)


with tempfile.TemporaryDirectory() as work:
    seen = [check("3 leaves", 3, 1, 0, 0, False, work),
            check("20 leaves", 20, 2, 2, 2, False, work),
            check("20 leaves, filtered", 20, 2, 2, 2, True, work),
            check("500 leaves", 500, 3, 6, 5, False, work),
            check("500 leaves, filtered", 500, 3, 6, 5, True, work),
            check("100,000 leaves", 100000, 4, 30, 10, False, work)]
    # Some leaves were far out, and some left out.
    if not any(s and s[0] for s in seen) or not any(s and s[1] for s in seen):
        failures.append(f"no far leaves or none left out: {seen}")
    # A picture a tree.
    with open(os.path.join(work, "two.nwk"), "w") as f:
        f.write("(A:1,B:2,(C:3,(D:1,E:4):2):0.5);\n(A:1,B:2.5,(C:3,(D:1,E:4.5):2):0.5);\n")
    with open(os.path.join(work, "two.txt"), "w") as f:
        f.write("A 2000\nB 2004\nC 2010\nD 2001\nE 2012\n")
    r = subprocess.run([PROG, "two.nwk", "--root", "rtt", "--dates", "two.txt", "--rtt-plot", "fit-%d.svg"],
                       cwd=work, capture_output=True)
    for k in (1, 2):
        p = os.path.join(work, f"fit-{k}.svg")
        if r.returncode != 0 or not os.path.exists(p):
            failures.append(f"a picture a tree: no fit-{k}.svg ({r.stderr!r})")
        elif subprocess.run([XMLLINT, "--noout", p]).returncode != 0:
            failures.append(f"a picture a tree: fit-{k}.svg is no XML")
        elif f"two.nwk, tree {k}" not in open(p, encoding="utf-8").read():
            failures.append(f"a picture a tree: fit-{k}.svg has not its tree's title")

for f in failures:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
