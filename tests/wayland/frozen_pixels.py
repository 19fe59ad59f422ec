#!/usr/bin/env python3
"""Checks one output's picture under the overlay against the output before it.

    frozen_pixels.py BEFORE.png AFTER.png [--hole X,Y,W,H] [--margin N]
                     [--skip X,Y,W,H]...

Rectangles are in the output's own pixels. Inside the hole, shrunk by the margin,
every pixel must equal the picture before; everywhere else, except the hole grown
by the margin (the outline) and the skipped rectangles (labels, the pointer), every
pixel must be the picture before darkened by black at alpha 0.47: each channel
round(v * 0.53), give or take 1. Without a hole the whole output must be dimmed.

--blended accepts, where a pixel differs, any value within the range of its 3x3
neighbourhood in the picture before (each channel, dimmed where dimming applies):
what a picture scaled up and back down again (a composite at a higher scale, split
per output) keeps of a lower-scale output. Flat areas stay exact.
Prints what differs and exits 1 when anything does.
"""
import argparse
import os
import sys

# The shared part sits in tests/; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pixels_common import DIM_TABLE, TOLERANCE, load, rect  # noqa: E402


def minus(spans, cut):
    """The parts of the (start, end) spans outside cut."""
    a, b = cut
    return [p for s, e in spans for p in ((s, min(e, a)), (max(s, b), e)) if p[0] < p[1]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--hole", type=rect)
    parser.add_argument("--margin", type=int, default=4)
    parser.add_argument("--skip", type=rect, action="append", default=[])
    parser.add_argument("--blended", action="store_true")
    args = parser.parse_args()

    width, height, before = load(args.before)
    w2, h2, after = load(args.after)
    if (width, height) != (w2, h2):
        sys.exit(f"the pictures differ in size: {width}x{height} and {w2}x{h2}")
    dim_table = DIM_TABLE
    m = args.margin
    inner = outer = None
    if args.hole:
        hx, hy, hw, hh = args.hole
        inner = (hx + m, hy + m, hw - 2 * m, hh - 2 * m)
        outer = (hx - m, hy - m, hw + 2 * m, hh + 2 * m)

    def cuts(y, rects):
        return [(x, x + w) for x, ry, w, h in rects if ry <= y < ry + h]

    def blended(x, y, got, table):
        """Whether got lies, channel by channel, within x,y's neighbourhood before."""
        for c in range(3):
            near = [table[before[(ny * width + nx) * 3 + c]]
                    for ny in range(max(0, y - 1), min(height, y + 2))
                    for nx in range(max(0, x - 1), min(width, x + 2))]
            if not min(near) - TOLERANCE <= got[c] <= max(near) + TOLERANCE:
                return False
        return True

    identity = bytes(range(256))
    exact_bad, dim_bad, exact_seen, dim_seen = [], [], 0, 0
    for y in range(height):
        row = slice(y * width * 3, (y + 1) * width * 3)
        b, a = before[row], after[row]
        spans = [(0, width)]
        for cut in cuts(y, args.skip):
            spans = minus(spans, cut)
        if inner:
            exact = [(0, width)]
            for cut in ((-1, inner[0]), (inner[0] + inner[2], width + 1)):
                exact = minus(exact, cut)
            if not inner[1] <= y < inner[1] + inner[3]:
                exact = []
            for cut in cuts(y, args.skip):
                exact = minus(exact, cut)
            for x0, x1 in exact:
                exact_seen += x1 - x0
                if b[x0 * 3:x1 * 3] != a[x0 * 3:x1 * 3] and (not exact_bad or exact_bad[-1][1] != y):
                    for x in range(x0, x1):
                        got = a[x * 3:x * 3 + 3]
                        if b[x * 3:x * 3 + 3] != got and not (args.blended and blended(x, y, got, identity)):
                            exact_bad.append((x, y, tuple(b[x * 3:x * 3 + 3]), tuple(got)))
                            break
            for cut in cuts(y, [outer]):
                spans = minus(spans, cut)
        want_row = b.translate(dim_table)
        for x0, x1 in spans:
            dim_seen += x1 - x0
            got, want = a[x0 * 3:x1 * 3], want_row[x0 * 3:x1 * 3]
            if got == want or (dim_bad and dim_bad[-1][1] == y):
                continue
            for i, (g, w) in enumerate(zip(got, want)):
                x = x0 + i // 3
                if abs(g - w) > TOLERANCE and not (args.blended and blended(x, y, a[x * 3:x * 3 + 3], dim_table)):
                    dim_bad.append((x, y, tuple(b[x * 3:x * 3 + 3]), tuple(a[x * 3:x * 3 + 3])))
                    break

    print(f"checked {exact_seen} undimmed and {dim_seen} dimmed pixels")
    if dim_seen == 0 or (args.hole and exact_seen == 0):
        sys.exit("nothing to check: the hole or the dimmed area is empty")
    for rows, what in ((exact_bad, "inside the hole differ from the picture before"),
                       (dim_bad, "outside the hole are not the picture before dimmed by 0.47")):
        if rows:
            print(f"{len(rows)} rows {what}, first:")
            for x, y, was, now in rows[:5]:
                print(f"  ({x}, {y}) was {was}, shows {now}, dimmed {tuple(dim_table[v] for v in was)}")
    return 1 if exact_bad or dim_bad else 0


if __name__ == "__main__":
    sys.exit(main())
