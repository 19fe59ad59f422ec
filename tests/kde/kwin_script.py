#!/usr/bin/python3
"""Loads a KWin script from a file, runs it once and unloads it.

    kwin_script.py FILE.js
"""
import sys
import time

import dbus


def main():
    bus = dbus.SessionBus()
    scripting = dbus.Interface(bus.get_object("org.kde.KWin", "/Scripting"), "org.kde.kwin.Scripting")
    name = f"korvani-test-{time.monotonic_ns()}"
    number = scripting.loadScript(sys.argv[1], name, signature="ss")
    if number < 0:
        sys.exit(f"KWin did not load {sys.argv[1]}")
    # Starts every loaded script that is not running yet: this one.
    scripting.start()
    time.sleep(0.3)
    scripting.unloadScript(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
