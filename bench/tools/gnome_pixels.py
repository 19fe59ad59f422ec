#!/usr/bin/python3
"""Timing from outside for gnome_overlay_latency.sh, through GNOME Shell's Screenshot
and Eval (the harness runs the shell in unsafe mode).

    gnome_pixels.py base X1 Y1 X2 Y2 > BASE   the two pixels now, one "X Y R G B" a line
    gnome_pixels.py dimmed BASE -- CMD...     runs CMD, then polls both pixels until each
                                              is its BASE dimmed; prints the milliseconds
    gnome_pixels.py back BASE                 polls until both are BASE again (5 s at most)
    gnome_pixels.py dialog -- CMD...          runs CMD, then polls until the permission
                                              dialog is up; prints the milliseconds
    gnome_pixels.py shows SHOWN -- CMD...     runs CMD, then polls both pixels until each
                                              is as in SHOWN (a BASE file); prints the
                                              milliseconds
Each exits 1 after 15 s without it.
"""
import os
import subprocess
import sys
import tempfile
import time

import dbus
import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

DIM = 0.53
FOLDER = tempfile.mkdtemp(prefix="korvani-pixels.")
shell = dbus.SessionBus().get_object("org.gnome.Shell", "/org/gnome/Shell")
screenshot = dbus.SessionBus().get_object("org.gnome.Shell", "/org/gnome/Shell/Screenshot")


def pixel(x, y):
    path = os.path.join(FOLDER, "p.png")
    ok, _ = screenshot.ScreenshotArea(x, y, 1, 1, False, path, dbus_interface="org.gnome.Shell.Screenshot")
    if not ok:
        raise SystemExit("the shell took no picture")
    data = GdkPixbuf.Pixbuf.new_from_file(path).get_pixels()
    return data[0], data[1], data[2]


def near(a, b):
    return all(abs(p - q) <= 1 for p, q in zip(a, b))


def read_base(path):
    with open(path) as f:
        return [tuple(int(v) for v in line.split()) for line in f if line.strip()]


def run(command):
    return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def until(done, start, seconds=15):
    while not done():
        if time.monotonic() - start > seconds:
            raise SystemExit("not within %d s" % seconds)


def main():
    mode = sys.argv[1]
    rest = sys.argv[2:]
    command = rest[rest.index("--") + 1:] if "--" in rest else []
    if mode == "base":
        x1, y1, x2, y2 = (int(v) for v in rest[:4])
        for x, y in ((x1, y1), (x2, y2)):
            print(x, y, *pixel(x, y))
        return
    if mode == "back":
        base = read_base(rest[0])
        until(lambda: all(near(pixel(b[0], b[1]), b[2:]) for b in base), time.monotonic(), 5)
        return
    # The permission dialog holds the keyboard on its Deny button when it comes up.
    def dialog_up():
        return shell.Eval("(() => { const f = global.stage.get_key_focus();"
                          " return imports.ui.main.modalCount > 0 && !!f && f.label == 'Deny'; })()",
                          dbus_interface="org.gnome.Shell")[1] == "true"

    if mode == "dialog" and dialog_up():
        raise SystemExit("a dialog is up already")
    start = time.monotonic()
    child = run(command)
    if mode == "dialog":
        until(dialog_up, start)
    else:
        base = read_base(rest[0])
        factor = DIM if mode == "dimmed" else 1
        pending = [(b[0], b[1], tuple(round(v * factor) for v in b[2:])) for b in base]

        def painted():
            pending[:] = [p for p in pending if not near(pixel(p[0], p[1]), p[2])]
            return not pending

        until(painted, start)
    print(round((time.monotonic() - start) * 1000))
    child.wait()


if __name__ == "__main__":
    main()
