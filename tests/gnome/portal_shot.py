#!/usr/bin/python3
"""Takes a picture of every monitor through the desktop portal's Screenshot
(interactive=false), writes it as a binary PPM and removes the portal's file.

    portal_shot.py FILE.ppm      exit 3: refused (response 1), 4: no answer
"""
import os
import subprocess
import sys
import time
from urllib.parse import unquote, urlparse

import dbus
import dbus.mainloop.glib
from gi.repository import GLib


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    token = f"korvanitest{os.getpid()}"
    sender = bus.get_unique_name()[1:].replace(".", "_")
    path = f"/org/freedesktop/portal/desktop/request/{sender}/{token}"
    answer = {}
    loop = GLib.MainLoop()

    def response(code, results):
        answer["code"], answer["results"] = int(code), results
        loop.quit()

    bus.add_signal_receiver(response, "Response", "org.freedesktop.portal.Request", path=path)
    portal = dbus.Interface(bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"),
                            "org.freedesktop.portal.Screenshot")
    started = time.monotonic()
    portal.Screenshot("", {"handle_token": token, "interactive": dbus.Boolean(False)}, signature="sa{sv}")
    GLib.timeout_add_seconds(20, loop.quit)
    loop.run()
    if "code" not in answer:
        print("no answer from the portal", file=sys.stderr)
        return 4
    if answer["code"] != 0:
        print(f"response {answer['code']}", file=sys.stderr)
        return 3
    taken = (time.monotonic() - started) * 1000
    picture = unquote(urlparse(str(answer["results"]["uri"])).path)
    subprocess.run(["convert", picture, "-depth", "8", "ppm:" + sys.argv[1]], check=True)
    os.unlink(picture)
    print(f"portal picture in {taken:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
