"""What the overlay pixel checks (tests/desktop/overlay_pixels.py and
tests/wayland/frozen_pixels.py) share: the dimming they expect, reading a picture
and the rectangle arguments."""
import subprocess
import sys

# Black at alpha 0.47 over the picture leaves 0.53 of each channel.
DIM = 1 - 0.47
TOLERANCE = 1
DIM_TABLE = bytes(min(255, int(v * DIM + 0.5)) for v in range(256))


def rect(text):
    """X,Y,W,H as a tuple of ints (an argparse type)."""
    x, y, w, h = (int(v) for v in text.split(","))
    return x, y, w, h


def load(path):
    """The picture as (width, height, its RGB bytes row after row)."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    if len(raw) != width * height * 3:
        sys.exit(f"{path}: expected {width * height * 3} bytes of RGB, got {len(raw)}")
    return width, height, raw
