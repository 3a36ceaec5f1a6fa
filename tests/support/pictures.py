"""What the picture tests share: the tools they need (a test without them
exits 77, reported as skipped, except under CI, where that is a failure)
and a reader for the PNG that headless Chromium writes.
"""

import os
import shutil
import struct
import sys
import zlib

SKIP = 77


def tools():
    """The paths of chromium and xmllint, or the exit above."""
    chromium = shutil.which("chromium")
    xmllint = shutil.which("xmllint")
    if not chromium or not xmllint:
        missing = " and ".join(n for n, p in (("chromium", chromium), ("xmllint", xmllint)) if not p)
        if os.environ.get("CI"):
            print(f"{missing} missing in CI")
            sys.exit(1)
        print(f"skipped: {missing} not found (install chromium and libxml2-utils)")
        sys.exit(SKIP)
    return chromium, xmllint


def png_pixels(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and ctype in (2, 6) and interlace == 0, (depth, ctype, interlace)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    bpp = 3 if ctype == 2 else 4
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(w)])
        prev = line
    return w, h, rows
