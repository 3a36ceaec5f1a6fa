#!/usr/bin/python3
"""The --svg picture checked as a person would see it.

Usage: svg_test.py PROGRAM EXAMPLES_DIR

For every bundled example (topology files and Newick input) under each
rooting choice, and for trees whose names need XML escaping or hold bytes
that are not UTF-8, PROGRAM writes an SVG picture. Each must be well-formed XML (xmllint), hold every leaf name
exactly once as text, and render in headless Chromium (as an <img> on a red
page) to a picture of exactly the size it declares, that is not blank: it
holds dark ink (lines, names) and the outgroup's colour. The picture kept
in examples/ must have the size of the one drawn now.

The layout is then checked as the browser lays the text out: every
picture above, and pictures of trees shaped like real ones (3, 20 and 500
leaves, support values on most branches, long influenza-like names, a
ladder), go inline into one HTML page whose script takes each text's
getBBox() and each line segment of the paths, and writes its verdict into
the DOM, read back with --dump-dom: every box inside the viewBox, no two
boxes overlapping, no box crossing a segment.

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

PROG, EXAMPLES = sys.argv[1], sys.argv[2]

CHROMIUM, XMLLINT = tools()

PAD = 200              # window beyond the picture, each way
SVG = "{http://www.w3.org/2000/svg}"


def render(svgpath, w, h, workdir):
    """The SVG as an image on a red page, a window larger than the picture
    (headless Chromium keeps some of a window's height for its hidden bar)."""
    page = os.path.join(workdir, "page.html")
    with open(page, "w") as f:
        f.write('<!doctype html><html><body style="margin:0;background:#ff0000">'
                f'<img src="{os.path.basename(svgpath)}"></body></html>')
    png = os.path.join(workdir, "shot.png")
    args = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--hide-scrollbars", f"--user-data-dir={os.path.join(workdir, 'profile')}",
            f"--window-size={w + PAD},{h + PAD}", f"--screenshot={png}", "file://" + page]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120,
                   check=True)
    return png_pixels(png)


def near(p, q, tol=40):
    return all(abs(a - b) <= tol for a, b in zip(p, q))


def leafnames(topo, shorten):
    lines = [l for l in open(topo, "rb").read().split(b"\n") if l.strip()]
    n = int(lines[0].split()[0])
    names = []
    for line in lines[1:1 + n]:
        name = line.split(b" ", 1)[1].rstrip(b" \r").decode("utf-8", "replace")
        name = re.sub("[\x00-\x08\x0a-\x1f]", "\ufffd", name)
        if shorten:
            last = name.rfind("_")
            if last >= 2:
                name = name[2:last]
        names.append(name)
    return names


failures = []
checked = 0
laidout = []           # (what, svg text) for the layout page


def check(what, topo, args, workdir, names=None):
    """names: the leaf names, for an input that is no topology file."""
    global checked
    svg = os.path.join(workdir, "tree.svg")
    if os.path.exists(svg):
        os.remove(svg)
    r = subprocess.run([PROG, topo, *args, "--svg", svg], capture_output=True)
    if r.returncode != 0:
        failures.append(f"{what}: status {r.returncode}: {r.stdout!r}")
        return
    lint = subprocess.run([XMLLINT, "--noout", svg], capture_output=True, text=True)
    if lint.returncode != 0:
        failures.append(f"{what}: xmllint: {lint.stderr}")
        return
    laidout.append((what, open(svg, encoding="utf-8").read()))
    root = ET.parse(svg).getroot()
    texts = [t.text or "" for t in root.iter(SVG + "text")]
    for name in names if names is not None else leafnames(topo, "-name" in args):
        if name and texts.count(name) != 1:
            failures.append(f"{what}: leaf name {name!r} appears {texts.count(name)} times")
    w, h = int(root.get("width")), int(root.get("height"))
    pw, ph, rows = render(svg, w, h, workdir)
    checked += 1
    if (pw, ph) != (w + PAD, h + PAD):
        failures.append(f"{what}: screenshot {pw}x{ph}, asked for {w + PAD}x{h + PAD}")
        return
    # The picture is what is not the red page: exactly w by h at the corner.
    pic = [(x, y) for y in range(ph) for x in range(pw) if not near(rows[y][x], (255, 0, 0), 60)]
    xs, ys = [x for x, _ in pic], [y for _, y in pic]
    if (min(xs), min(ys), max(xs) + 1, max(ys) + 1) != (0, 0, w, h):
        failures.append(f"{what}: picture spans {min(xs)},{min(ys)} to {max(xs) + 1},"
                        f"{max(ys) + 1}, declared {w}x{h}")
    inside = [rows[y][x] for y in range(h) for x in range(w)]
    dark = sum(1 for p in inside if max(p) < 100)
    # The outgroup's red, also where thin lines and small letters blend it
    # with the white.
    outgroup = sum(1 for p in inside if p[0] - max(p[1], p[2]) > 50)
    if dark < 200:
        failures.append(f"{what}: nearly blank ({dark} dark pixels)")
    # Every name is drawn: ink right of where its text starts, on its line.
    for t in root.iter(SVG + "text"):
        x0, y0 = float(t.get("x")), float(t.get("y"))
        if t.get("text-anchor") == "end" or not t.text:
            continue
        box = [rows[y][x] for y in range(int(y0) - 10, min(int(y0) + 3, h))
               for x in range(int(x0), min(int(x0) + 8 * len(t.text), w))]
        if sum(1 for p in box if max(p) < 160 or p[0] - max(p[1], p[2]) > 50) < 5:
            failures.append(f"{what}: no ink where {t.text!r} is written")
    if "-o" in args and outgroup < 20:
        failures.append(f"{what}: outgroup colour not seen ({outgroup} pixels)")


# The page's script: for each picture, its texts' boxes and its paths'
# segments (the program writes M, H and V only), and the verdict.
LAYOUT_SCRIPT = r"""
for (const div of document.querySelectorAll("div.case")) {
  const svg = div.querySelector("svg"), vb = svg.viewBox.baseVal, bad = [];
  const boxes = [];
  for (const t of svg.querySelectorAll("text")) {
    const b = t.getBBox();
    if (b.width > 0 && b.height > 0)
      boxes.push({x: b.x, y: b.y, r: b.x + b.width, b: b.y + b.height, s: t.textContent});
  }
  const segs = [];
  for (const p of svg.querySelectorAll("path")) {
    const tok = p.getAttribute("d").match(/[MHV]|-?[0-9.]+/g);
    let x = 0, y = 0;
    for (let i = 0; i < tok.length; i++) {
      const c = tok[i];
      if (c === "M") { x = +tok[++i]; y = +tok[++i]; }
      else if (c === "H") { const e = +tok[++i]; segs.push([Math.min(x, e), y, Math.max(x, e), y]); x = e; }
      else if (c === "V") { const e = +tok[++i]; segs.push([x, Math.min(y, e), x, Math.max(y, e)]); y = e; }
    }
  }
  for (const a of boxes)
    if (a.x < vb.x || a.y < vb.y || a.r > vb.x + vb.width || a.b > vb.y + vb.height)
      bad.push("outside the picture: " + a.s);
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i], b = boxes[j];
      if (a.x < b.r && b.x < a.r && a.y < b.b && b.y < a.b)
        bad.push("overlap: " + a.s + " / " + b.s);
    }
  for (const a of boxes)
    for (const [x0, y0, x1, y1] of segs)
      if (x1 > a.x && x0 < a.r && y1 > a.y && y0 < a.b)
        bad.push("crosses a line: " + a.s + " at " + x0 + "," + y0 + "-" + x1 + "," + y1);
  div.setAttribute("data-verdict", bad.length ? bad.length + " " + bad.slice(0, 3).join("; ") : "ok");
}
document.body.setAttribute("data-done", "yes");
"""


def layoutcheck(workdir):
    """Every picture laid out inline in one page; the verdicts read back."""
    page = os.path.join(workdir, "layout.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write('<!doctype html><html><head><meta charset="utf-8"></head><body>')
        for k, (_, text) in enumerate(laidout):
            body = text[text.index("<svg"):]
            f.write(f'<div class="case" id="c{k}">{body}</div>')
        f.write(f"<script>{LAYOUT_SCRIPT}</script></body></html>")
    args = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={os.path.join(workdir, 'profile')}", "--dump-dom", "file://" + page]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    dom = subprocess.run(args, capture_output=True, text=True, timeout=300, check=True).stdout
    if 'data-done="yes"' not in dom:
        failures.append("layout page: the script did not finish")
        return
    verdicts = dict(re.findall(r'<div class="case" id="c(\d+)" data-verdict="([^"]*)"', dom))
    for k, (what, _) in enumerate(laidout):
        v = verdicts.get(str(k))
        if v != "ok":
            failures.append(f"{what}: layout: {v}")


def realtree(rng, n, longnames=False, support=True, ladder=False):
    """Newick text of an unrooted tree of n leaves shaped like a study's:
    lengths over several orders of magnitude (some zero), support values on
    most inner branches, names short or long (influenza-like)."""
    def name(i):
        if not longnames:
            return f"taxon{i}"
        return (f"A/{rng.choice(['Hong_Kong', 'Texas', 'Perth', 'Singapore'])}/{rng.randrange(99999)}/"
                f"20{rng.randrange(10, 25)}|EPI_ISL_{rng.randrange(10**6)}|H3N2")

    def length():
        return "0" if rng.random() < 0.08 else f"{rng.lognormvariate(-4, 1.5):.6f}"

    items = [f"{name(i)}:{length()}" for i in range(1, n + 1)]
    while len(items) > 3:
        i, j = (0, 1) if ladder else rng.sample(range(len(items)), 2)
        a, b = items[i], items[j]
        for k in sorted((i, j), reverse=True):
            items.pop(k)
        label = str(rng.randrange(40, 101)) if support and rng.random() < 0.85 else ""
        items.insert(0 if ladder else len(items), f"({a},{b}){label}:{length()}")
    return "(" + ",".join(items) + ");\n"


def realnexus(rng, n, key):
    """A BEAST-like Nexus file of one rooted tree of n taxa through TRANSLATE,
    every node annotated (rate and height; key, a posterior or MrBayes'
    quoted percentage, on the clades)."""
    names = [f"A/{rng.choice(['Hong_Kong', 'Texas', 'Perth'])}/{rng.randrange(9999)}/{rng.randrange(1968, 2024)}"
             for _ in range(n)]
    items = [f"{i + 1}[&rate={rng.random():.4f},height={rng.random() * 30:.2f}]:{rng.lognormvariate(0, 1):.3f}"
             for i in range(n)]
    while len(items) > 2:
        i, j = rng.sample(range(len(items)), 2)
        a, b = items[i], items[j]
        for k in sorted((i, j), reverse=True):
            items.pop(k)
        value = (f'"{rng.randrange(50, 101)}"' if key == "prob(percent)" else f"{rng.random():.4f}")
        items.append(f"({a},{b})[&height_95%_HPD={{1.1,1.3}},{key}={value},rate=0.004]:"
                     f"{rng.lognormvariate(0, 1):.3f}")
    table = ",\n".join(f"\t\t{i + 1} '{m}'" for i, m in enumerate(names))
    return (f"#NEXUS\nBegin trees;\n\tTranslate\n{table}\n;\n"
            f"tree TREE1 = [&R] ({items[0]},{items[1]})[&posterior=1.0];\nEnd;\n")


with tempfile.TemporaryDirectory() as work:
    for name, og in (("plain", "1"), ("bootstrap", "6"), ("confidence", "5"),
                     ("ratetest", "5"), ("ties", "4 5"), ("accessions", "4")):
        topo = os.path.join(EXAMPLES, name + ".txt")
        for args in (["-o", *og.split()], [], ["-o", *og.split(), "-nobranch"],
                     ["-o", *og.split(), "-name", "-id"]):
            check(f"{name} {' '.join(args)}", topo, args, work)
    odd = os.path.join(work, "odd.txt")
    with open(odd, "wb") as f:
        f.write(b"5 sequences\n1 a<b & c>\n2 'q\"\n3 caf\xc3\xa9\n4 bad\xff\xfebytes\n"
                b"5 ctl\x01x\n1 and 6 0.1\n2 and 6 -0.2\n6 and 7 0\n3 and 7 0.3\n"
                b"7 and 8 0.4\n4 and 8 0.5\n5 and 8 0.6\n")
    check("names to escape", odd, ["-o", "1"], work)

    # Newick input: the bundled tree under each rooting, and a polytomy
    # with quoted names, branch labels and a rooted input's merged branch.
    primates = ["human", "chimp", "gorilla", "orangutan", "Hylobates lar", "macaque"]
    nwk = os.path.join(EXAMPLES, "primates.nwk")
    for args in (["-o", "6"], ["-o", "1", "2", "3"], [], ["-o", "5", "-nobranch"]):
        check(f"primates.nwk {' '.join(args)}", nwk, ["--from", "newick", *args], work,
              primates)
    poly = os.path.join(work, "poly.nwk")
    with open(poly, "w") as f:
        f.write("(('a <1>':1,b:2,'c''s & d':1.5,e:0.5)'80/95':0.5,(f:1,g:2,h:3)70:0.25);\n")
    check("newick polytomy", poly, ["--from", "newick", "-o", "5", "6", "7"], work,
          ["a <1>", "b", "c's & d", "e", "f", "g", "h"])

    # Trees shaped like real ones, for the layout alone.
    rng = random.Random(20260101)
    for n, longnames, ladder in ((3, False, False), (20, False, False), (20, True, False),
                                 (500, False, False), (500, True, False), (500, True, True)):
        tree = os.path.join(work, f"real{n}.nwk")
        with open(tree, "w") as f:
            f.write(realtree(rng, n, longnames, True, ladder))
        for args in ([], ["-o", "1"]):
            what = f"{n} leaves{' long names' if longnames else ''}{' ladder' if ladder else ''} {' '.join(args)}"
            svg = os.path.join(work, "real.svg")
            r = subprocess.run([PROG, tree, "--from", "newick", *args, "--svg", svg], capture_output=True)
            if r.returncode != 0:
                failures.append(f"{what}: status {r.returncode}: {r.stderr!r}")
                continue
            laidout.append((what, open(svg, encoding="utf-8").read()))
    # Annotations drawn as the labels (--draw-label), BEAST's and MrBayes'.
    for n, key in ((20, "posterior"), (500, "posterior"), (500, "prob(percent)")):
        nex = os.path.join(work, f"annotated{n}.trees")
        with open(nex, "w") as f:
            f.write(realnexus(rng, n, key))
        what = f"{n} taxa, --draw-label {key}"
        svg = os.path.join(work, "real.svg")
        r = subprocess.run([PROG, nex, "--draw-label", key, "--svg", svg], capture_output=True)
        if r.returncode != 0:
            failures.append(f"{what}: status {r.returncode}: {r.stderr!r}")
            continue
        text = open(svg, encoding="utf-8").read()
        if text.count('<g fill="#555555" font-size="10">') != 1:
            failures.append(f"{what}: no branch label drawn")
        laidout.append((what, text))

    # Names of the widest letters, at the farthest tip and nearer the top.
    wide = os.path.join(work, "wide.nwk")
    with open(wide, "w") as f:
        f.write("('W M W M W M W M':1,MMMMMMMMMMMMMMMMMMMMMM:0.1,"
                "(mmmmmmmmmmmmmmmmmm:1,WWWWWWWWWWWWWWWWWWWW:3)99:1);\n")
    check("widest letters", wide, ["--from", "newick", "-o", "1"], work,
          ["WWWWWWWWWWWWWWWWWWWW", "MMMMMMMMMMMMMMMMMMMMMM", "mmmmmmmmmmmmmmmmmm", "W M W M W M W M"])
    layoutcheck(work)

    # The picture kept in examples/ is of the SVG the program draws now.
    svg = os.path.join(work, "kept.svg")
    subprocess.run([PROG, os.path.join(EXAMPLES, "bootstrap.txt"), "-o", "6", "--svg", svg],
                   capture_output=True, check=True)
    root = ET.parse(svg).getroot()
    kw, kh, _ = png_pixels(os.path.join(EXAMPLES, "bootstrap.png"))
    if (kw, kh) != (int(root.get("width")), int(root.get("height"))):
        failures.append(f"examples/bootstrap.png is {kw}x{kh}, the picture now "
                        f"{root.get('width')}x{root.get('height')}")

for f in failures:
    print(f)
print(f"{checked} pictures rendered, {len(laidout)} laid out; {len(failures)} failures")
sys.exit(1 if failures else 0)
