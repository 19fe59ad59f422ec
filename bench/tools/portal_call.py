#!/usr/bin/python3
"""The floor of the portal route: one desktop portal Screenshot (interactive=false)
from its call until its answer names the written file, which is then removed.

    portal_call.py      prints the milliseconds; exit 1 without an answer in 20 s
"""
import os
import sys
import time
from urllib.parse import unquote, urlparse

import dbus
import dbus.mainloop.glib
from gi.repository import GLib


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    token = f"korvanibench{os.getpid()}"
    sender = bus.get_unique_name()[1:].replace(".", "_")
    path = f"/org/freedesktop/portal/desktop/request/{sender}/{token}"
    answer = {}
    loop = GLib.MainLoop()

    def response(code, results):
        answer["at"] = time.monotonic()
        answer["code"], answer["results"] = int(code), results
        loop.quit()

    bus.add_signal_receiver(response, "Response", "org.freedesktop.portal.Request", path=path)
    portal = dbus.Interface(bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"),
                            "org.freedesktop.portal.Screenshot")
    started = time.monotonic()
    portal.Screenshot("", {"handle_token": token, "interactive": dbus.Boolean(False)}, signature="sa{sv}")
    GLib.timeout_add_seconds(20, loop.quit)
    loop.run()
    if answer.get("code") != 0:
        sys.exit(f"no picture from the portal: {answer.get('code', 'no answer')}")
    os.unlink(unquote(urlparse(str(answer["results"]["uri"])).path))
    print(round((answer["at"] - started) * 1000))


if __name__ == "__main__":
    main()
