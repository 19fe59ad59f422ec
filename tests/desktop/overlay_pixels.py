#!/usr/bin/env python3
"""Checks a screenshot of the overlays against the screen as it was before them.

    overlay_pixels.py BEFORE.png AFTER.png --hole X,Y,W,H [--margin N]
                      [--skip X,Y,W,H]...

All rectangles are in screen pixels. Inside the hole, shrunk by the margin, every
pixel must equal the picture before. Everywhere else, except the hole grown by the
margin (where the outline is drawn) and the skipped rectangles (the labels), every
pixel must be the picture before darkened by black at alpha 0.47: each channel
round(v * 0.53), give or take 1. Prints what differs and exits 1 when anything does.
"""
import argparse
import os
import sys

# The shared part sits in tests/; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pixels_common import DIM_TABLE, TOLERANCE, load, rect  # noqa: E402


def rows(raw, width, height):
    stride = width * 3
    return [raw[y * stride:(y + 1) * stride] for y in range(height)]


def spans_outside(x0, x1, holes):
    """The parts of [x0, x1) not covered by any (start, end) in holes."""
    spans = [(x0, x1)]
    for a, b in holes:
        spans = [part for s, e in spans
                 for part in ((s, min(e, a)), (max(s, b), e)) if part[0] < part[1]]
    return spans


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--hole", type=rect, required=True)
    parser.add_argument("--margin", type=int, default=4)
    parser.add_argument("--skip", type=rect, action="append", default=[])
    args = parser.parse_args()

    width, height, before = load(args.before)
    w2, h2, after = load(args.after)
    if (width, height) != (w2, h2):
        sys.exit(f"the screenshots differ in size: {width}x{height} and {w2}x{h2}")
    before, after = rows(before, width, height), rows(after, width, height)

    hx, hy, hw, hh = args.hole
    m = args.margin
    dim_table = DIM_TABLE
    exact_bad, dim_bad, exact_seen, dim_seen = [], [], 0, 0

    for y in range(height):
        b, a = before[y], after[y]
        # The undimmed inside of the hole.
        if hy + m <= y < hy + hh - m:
            x0, x1 = max(hx + m, 0), min(hx + hw - m, width)
            if x0 < x1:
                exact_seen += x1 - x0
                if b[x0 * 3:x1 * 3] != a[x0 * 3:x1 * 3]:
                    for x in range(x0, x1):
                        if b[x * 3:x * 3 + 3] != a[x * 3:x * 3 + 3]:
                            exact_bad.append((x, y, tuple(b[x * 3:x * 3 + 3]), tuple(a[x * 3:x * 3 + 3])))
                            break
        # The dimmed rest, row by row, leaving out the hole with its outline and the labels.
        covered = [(sx, sx + sw) for sx, sy, sw, sh in args.skip if sy <= y < sy + sh]
        if hy - m <= y < hy + hh + m:
            covered.append((hx - m, hx + hw + m))
        expected = b.translate(dim_table)
        for x0, x1 in spans_outside(0, width, covered):
            dim_seen += x1 - x0
            got, want = a[x0 * 3:x1 * 3], expected[x0 * 3:x1 * 3]
            if got == want or (dim_bad and dim_bad[-1][1] == y):
                continue
            for i, (g, w) in enumerate(zip(got, want)):
                if abs(g - w) > TOLERANCE:
                    x = x0 + i // 3
                    dim_bad.append((x, y, tuple(b[x * 3:x * 3 + 3]), tuple(a[x * 3:x * 3 + 3])))
                    break

    print(f"checked {exact_seen} undimmed and {dim_seen} dimmed pixels")
    # An empty hole (0,0,0,0) stands for nothing undimmed: all is checked as dimmed.
    if (exact_seen == 0 and args.hole[2] * args.hole[3] > 0) or dim_seen == 0:
        sys.exit("nothing to check: the hole or the dimmed area is empty")
    failed = False
    if exact_bad:
        failed = True
        print(f"{len(exact_bad)} rows inside the hole differ from the picture before, first:")
        for x, y, was, now in exact_bad[:5]:
            print(f"  ({x}, {y}) was {was}, shows {now}")
    if dim_bad:
        failed = True
        print(f"{len(dim_bad)} rows outside the hole are not the picture before dimmed by 0.47, first:")
        for x, y, was, now in dim_bad[:5]:
            want = tuple(dim_table[v] for v in was)
            print(f"  ({x}, {y}) was {was}, shows {now}, expected {want}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
