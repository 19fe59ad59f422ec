#!/usr/bin/python3
"""Whether a copied picture is exactly a rectangle of the shell's own picture.

    same_pixels.py STAGE.ppm COPY.ppm X Y W H

Prints "WxH exactly" or exits non-zero with the first difference.
"""
import sys


def load(path):
    data = open(path, "rb").read()
    # Four fields, then one whitespace byte: the pixels may begin with bytes that look
    # like whitespace themselves.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    magic, width, height, depth = fields
    if magic != b"P6" or depth != b"255":
        sys.exit(f"{path} is not an 8-bit binary PPM")
    return int(width), int(height), data[at + 1:]


def main():
    sw, _, stage = load(sys.argv[1])
    cw, ch, copy = load(sys.argv[2])
    x, y, w, h = (int(v) for v in sys.argv[3:7])
    if (cw, ch) != (w, h):
        sys.exit(f"the copy is {cw}x{ch}, not {w}x{h}")
    for row in range(h):
        want = stage[((y + row) * sw + x) * 3:((y + row) * sw + x + w) * 3]
        got = copy[row * w * 3:(row + 1) * w * 3]
        if got != want:
            column = next(i for i in range(len(got)) if got[i] != want[i]) // 3
            sys.exit(f"pixel {column},{row} of the copy differs from the shell's at {x + column},{y + row}")
    print(f"{w}x{h} exactly")


if __name__ == "__main__":
    main()
