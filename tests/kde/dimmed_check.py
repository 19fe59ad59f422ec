#!/usr/bin/python3
"""Checks that an output's picture under the overlay is its picture before the
capture, dimmed: each channel round(v * 0.53), give or take 1, everywhere except the
skipped rectangles (the hint, the pointer), and, with --hole, undimmed inside that
rectangle (the window the pointer is over), whose outline and size label are skipped.
Pictures are binary PPMs.

    dimmed_check.py BEFORE.ppm AFTER.ppm [--skip X,Y,W,H]... [--hole X,Y,W,H]

Prints how many pixels were checked and the first that differ; exits 1 when any do.
"""
import argparse
import sys

DIM = 1 - 0.47


def load(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, width, height, depth, pixels = data.split(maxsplit=4)
    if magic != b"P6" or depth != b"255":
        sys.exit(f"{path}: not an 8-bit binary PPM")
    width, height = int(width), int(height)
    if len(pixels) != width * height * 3:
        sys.exit(f"{path}: {len(pixels)} bytes for {width}x{height}")
    return width, height, pixels


def rect(text):
    return tuple(int(v) for v in text.split(","))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--skip", type=rect, action="append", default=[])
    parser.add_argument("--hole", type=rect)
    args = parser.parse_args()
    if args.hole:
        hx, hy, hw, hh = args.hole
        # The outline is drawn across the hole's edge; the label sits above its corner.
        args.skip += [(hx - 4, hy - 4, hw + 8, 8), (hx - 4, hy + hh - 4, hw + 8, 8),
                      (hx - 4, hy - 4, 8, hh + 8), (hx + hw - 4, hy - 4, 8, hh + 8),
                      (hx - 4, max(0, hy - 44), 300, 44)]
    width, height, before = load(args.before)
    w2, h2, after = load(args.after)
    if (width, height) != (w2, h2):
        sys.exit(f"the pictures differ in size: {width}x{height} and {w2}x{h2}")
    dim = bytes(min(255, int(v * DIM + 0.5)) for v in range(256))
    bad, seen = [], 0
    for y in range(height):
        spans = [(0, width)]
        for sx, sy, sw, sh in args.skip:
            if sy <= y < sy + sh:
                spans = [p for s, e in spans for p in ((s, min(e, sx)), (max(s, sx + sw), e)) if p[0] < p[1]]
        row = slice(y * width * 3, (y + 1) * width * 3)
        want, got = bytearray(before[row].translate(dim)), after[row]
        if args.hole and hy <= y < hy + hh:
            x0, x1 = max(0, hx), min(width, hx + hw)
            want[x0 * 3:x1 * 3] = before[row][x0 * 3:x1 * 3]
        for x0, x1 in spans:
            seen += x1 - x0
            w, g = want[x0 * 3:x1 * 3], got[x0 * 3:x1 * 3]
            if w == g:
                continue
            for i in range(len(w)):
                if abs(w[i] - g[i]) > 1:
                    x = x0 + i // 3
                    bad.append((x, y, tuple(before[row][x * 3:x * 3 + 3]), tuple(g[i - i % 3:i - i % 3 + 3]),
                                tuple(w[i - i % 3:i - i % 3 + 3])))
                    break
    print(f"checked {seen} pixels, {len(bad)} rows differ")
    for x, y, was, now, wanted in bad[:5]:
        print(f"  ({x}, {y}) was {was}, shows {now}, expected {wanted}")
    return 1 if bad or seen == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
