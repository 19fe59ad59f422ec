#!/usr/bin/python3
"""Timing from outside for kwin_overlay_latency.sh, through KWin's ScreenShot2 (the
caller's interpreter must be one a desktop file lets ask).

    kwin_pixels.py base X1 Y1 X2 Y2 > BASE   the two pixels now, one "X Y R G B" a line
    kwin_pixels.py painted BASE -- CMD...    runs CMD, then polls both pixels, each on a
                                             connection of its own, until each is its
                                             BASE dimmed; prints "MS1 MS2 W1 W2": when the
                                             answer that showed each came, and how long
                                             after the answer before it (the bracket)
    kwin_pixels.py back BASE                 polls until both are BASE again (5 s at most)
    kwin_pixels.py both OUTPUT1 OUTPUT2      CaptureScreen of both outputs at once, each
                                             on its own connection; prints the ms until
                                             both pictures were read
Each exits 1 after 15 s without it.

KWin takes a screenshot while it paints a frame of its output and answers right after,
so each poll's answer marks the end of one frame. A poll that comes too late for the
next frame waits for the one after, so the polls of a pixel are sent every few
milliseconds, each by a worker of its own, and every frame has one waiting: the first
answer that shows the overlay comes with the frame that first showed it, and the last
answer before it with the frame before (a bracket longer than a frame is KWin painting
late). When a poll was sent says less: the frame that answers it may be the second one
after the overlay's.
"""
import os
import subprocess
import sys
import threading
import time

import dbus

DIM = 0.53
# Polls of one pixel start this far apart (seconds); a poll takes one or two frames,
# so this many workers keep one waiting for every frame.
POLL_SPACING = 0.004
POLLERS = 10


def screenshot(bus):
    return dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"), "org.kde.KWin.ScreenShot2")


def read_all(fd):
    chunks = []
    while True:
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(fd)
    return b"".join(chunks)


def capture(shot, method, *args):
    read_end, write_end = os.pipe()
    try:
        reply = getattr(shot, method)(*args, {"native-resolution": True}, dbus.types.UnixFd(write_end))
    finally:
        os.close(write_end)
    return reply, read_all(read_end)


def pixel(shot, x, y):
    # Pixels come as 0xAARRGGBB words in native (little-endian) order: B, G, R, A.
    _, data = capture(shot, "CaptureArea", x, y, 1, 1)
    return data[2], data[1], data[0]


def near(a, b):
    return all(abs(p - q) <= 1 for p, q in zip(a, b))


def read_base(path):
    with open(path) as f:
        return [tuple(int(v) for v in line.split()) for line in f if line.strip()]


def in_threads(jobs):
    results = [None] * len(jobs)

    def run(i):
        results[i] = jobs[i]()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def main():
    mode, rest = sys.argv[1], sys.argv[2:]
    bus = dbus.SessionBus()
    if mode == "base":
        x1, y1, x2, y2 = (int(v) for v in rest[:4])
        for x, y in ((x1, y1), (x2, y2)):
            print(x, y, *pixel(screenshot(bus), x, y))
        return
    if mode == "both":
        shots = [screenshot(dbus.SessionBus(private=True)) for _ in rest]
        start = time.monotonic()
        sizes = in_threads([lambda s=s, o=o: len(capture(s, "CaptureScreen", o)[1]) for s, o in zip(shots, rest)])
        print(round((time.monotonic() - start) * 1000))
        if not all(sizes):
            raise SystemExit("an empty picture")
        return
    base = read_base(rest[0])
    if mode == "back":
        deadline = time.monotonic() + 5
        while not all(near(pixel(screenshot(bus), b[0], b[1]), b[2:]) for b in base):
            if time.monotonic() > deadline:
                raise SystemExit("not back within 5 s")
        return
    shots = [[screenshot(dbus.SessionBus(private=True)) for _ in range(POLLERS)] for _ in base]
    command = rest[rest.index("--") + 1:]
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def watch(shots, b):
        target = tuple(round(v * DIM) for v in b[2:])
        answers = []  # (when answered, whether it showed the overlay)
        lock = threading.Lock()
        idle = list(shots)
        found = threading.Event()

        def poll(shot):
            seen = near(pixel(shot, b[0], b[1]), target)
            with lock:
                answers.append((time.monotonic(), seen))
                idle.append(shot)
            if seen:
                found.set()

        workers = []
        while not found.is_set() and time.monotonic() - start < 15:
            with lock:
                shot = idle.pop() if idle else None
            if shot is not None:
                workers.append(threading.Thread(target=poll, args=(shot,)))
                workers[-1].start()
            time.sleep(POLL_SPACING)
        for w in workers:
            w.join()
        shown = [t for t, seen in answers if seen]
        if not shown:
            return None
        first = min(shown)
        before = max([t for t, seen in answers if not seen and t < first], default=start)
        return (first - start) * 1000, (first - before) * 1000

    seen = in_threads([lambda s=s, b=b: watch(s, b) for s, b in zip(shots, base)])
    child.wait()
    if None in seen:
        raise SystemExit("not painted within 15 s")
    print(" ".join(str(round(v)) for v in [s[0] for s in seen] + [s[1] for s in seen]))


if __name__ == "__main__":
    main()
