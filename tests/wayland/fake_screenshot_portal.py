#!/usr/bin/python3
"""A stand-in for the desktop portal's Screenshot on the session bus, for tests. What
it answers is read from MODE_FILE at each call:

    real        grim's picture of all outputs, in a file under SHOTS
    refused     code 1 (the user or the policy said no)
    failed      code 2 (the portal failed)
    no-uri      code 0 without a file
    garbage     code 0 with a file that holds no picture
    link        code 0 naming a symbolic link to a real picture
    wrong-size  code 0 with a 100x100 picture
    error       the method call itself fails
    silent      no answer until LATE seconds later (then a real picture)

It also stands in for the permission store, answering that screenshots were allowed,
so that a missing answer times out as it does for a user who has answered before.

    fake_screenshot_portal.py MODE_FILE SHOTS LATE
"""
import os
import subprocess
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, mode_file, shots, late):
        super().__init__(bus, PATH)
        self.bus, self.mode_file, self.shots, self.late = bus, mode_file, shots, late
        self.count = 0

    def picture(self, size=None):
        self.count += 1
        path = os.path.join(self.shots, "shot-%d.png" % self.count)
        if size:
            subprocess.run(["convert", "-size", size, "xc:#808080", path], check=True)
        else:
            subprocess.run(["grim", "-t", "png", path], check=True)
        return path

    def answer(self, sender, token, code, results, delay_ms=0):
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        request = Request(self.bus, path)

        def send():
            request.Response(dbus.UInt32(code), dbus.Dictionary(results(), signature="sv"))
            request.remove_from_connection()
            return False
        # After the method's reply, as a real portal does.
        if delay_ms:
            GLib.timeout_add(delay_ms, send)
        else:
            GLib.idle_add(send)
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.portal.Screenshot", in_signature="sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Screenshot(self, parent, options, sender):
        with open(self.mode_file) as f:
            mode = f.read().strip()
        with open(os.path.join(self.shots, "calls"), "a") as f:
            f.write(mode + "\n")
        token = str(options["handle_token"])
        uri = lambda path: {"uri": dbus.String("file://" + path)}
        if mode == "error":
            raise dbus.exceptions.DBusException("the screenshot failed", name="org.freedesktop.portal.Error.Failed")
        if mode == "refused":
            return self.answer(sender, token, 1, dict)
        if mode == "failed":
            return self.answer(sender, token, 2, dict)
        if mode == "no-uri":
            return self.answer(sender, token, 0, dict)
        if mode == "garbage":
            path = os.path.join(self.shots, "garbage.png")
            with open(path, "wb") as f:
                f.write(os.urandom(300000))
            return self.answer(sender, token, 0, lambda: uri(path))
        if mode == "link":
            target = self.picture()
            link = os.path.join(self.shots, "link.png")
            os.symlink(target, link)
            return self.answer(sender, token, 0, lambda: uri(link))
        if mode == "wrong-size":
            path = self.picture("100x100")
            return self.answer(sender, token, 0, lambda: uri(path))
        if mode == "silent":
            # The picture is taken when the late answer goes out, and its name noted.
            def late():
                path = self.picture()
                with open(os.path.join(self.shots, "late"), "w") as f:
                    f.write(path)
                return uri(path)
            return self.answer(sender, token, 0, late, delay_ms=int(self.late * 1000))
        path = self.picture()
        return self.answer(sender, token, 0, lambda: uri(path))


class PermissionStore(dbus.service.Object):
    @dbus.service.method("org.freedesktop.impl.portal.PermissionStore", in_signature="ss", out_signature="a{sas}v")
    def Lookup(self, table, entry):
        return (dbus.Dictionary({"": dbus.Array(["yes"], signature="s")}, signature="sas"),
                dbus.Byte(0, variant_level=1))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    names = [dbus.service.BusName(name, bus, do_not_queue=True)
             for name in ("org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.PermissionStore")]
    Portal(bus, sys.argv[1], sys.argv[2], float(sys.argv[3]))
    PermissionStore(bus, "/org/freedesktop/impl/portal/PermissionStore")
    print("ready", flush=True)
    GLib.MainLoop().run()
    del names


if __name__ == "__main__":
    sys.exit(main())
