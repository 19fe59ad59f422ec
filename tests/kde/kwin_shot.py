#!/usr/bin/python3
"""Takes one output's picture through KWin's ScreenShot2, as KWin sends it, and
writes it as a binary PPM. Needs a desktop file that lets this interpreter ask.

    kwin_shot.py OUTPUT FILE.ppm     (exit 3: KWin refused, with its error name)
"""
import os
import sys
import time

import dbus


def main():
    output, path = sys.argv[1], sys.argv[2]
    shot = dbus.Interface(dbus.SessionBus().get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
                          "org.kde.KWin.ScreenShot2")
    read_end, write_end = os.pipe()
    started = time.monotonic()
    try:
        reply = shot.CaptureScreen(output, {"native-resolution": True}, dbus.types.UnixFd(write_end))
    except dbus.DBusException as e:
        print(e.get_dbus_name(), file=sys.stderr)
        return 3
    os.close(write_end)
    chunks = []
    while True:
        chunk = os.read(read_end, 1 << 20)
        if not chunk:
            break
        chunks.append(chunk)
    data = b"".join(chunks)
    taken = (time.monotonic() - started) * 1000
    width, height, stride, fmt = (int(reply[k]) for k in ("width", "height", "stride", "format"))
    # 4, 5, 6: RGB32, ARGB32, ARGB32_Premultiplied, each 0xAARRGGBB in a native
    # (little-endian) word: bytes B, G, R, A.
    if fmt not in (4, 5, 6) or len(data) != stride * height:
        sys.exit(f"unexpected picture: format {fmt}, {len(data)} bytes for {height} rows of {stride}")
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = data[y * stride:y * stride + width * 4]
        out = rgb[y * width * 3:(y + 1) * width * 3]
        out[0::3], out[1::3], out[2::3] = row[2::4], row[1::4], row[0::4]
        rgb[y * width * 3:(y + 1) * width * 3] = out
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))
    print(f"{output} {width}x{height} in {taken:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
