#!/usr/bin/python3
"""A stand-in for the desktop portal's GlobalShortcuts on the session bus, for tests:
it creates sessions, binds what it is asked to (or, with --refuse, nothing), writes
each request it gets to the log file, and sends Activated for a shortcut when told
through its own Press method.

    fake_shortcuts_portal.py LOG [--refuse]
    busctl --user call org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \\
        org.korvani.test.FakePortal Press s capture
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, log, refuse):
        super().__init__(bus, PATH)
        self.bus, self.log, self.refuse = bus, log, refuse
        self.sessions = {}

    def note(self, what, **fields):
        with open(self.log, "a") as f:
            f.write(json.dumps({"call": what, **fields}, ensure_ascii=False) + "\n")

    def answer(self, sender, token, code, results):
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        request = Request(self.bus, path)
        # After the method's reply, as a real portal does.
        GLib.idle_add(lambda: (request.Response(dbus.UInt32(code), results), request.remove_from_connection(), False)[2])
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        session = "/org/freedesktop/portal/desktop/session/%s/%s" % (
            sender[1:].replace(".", "_"), options["session_handle_token"])
        self.sessions[session] = sender
        self.note("CreateSession", sender=str(sender))
        return self.answer(sender, options["handle_token"], 0,
                           dbus.Dictionary({"session_handle": dbus.String(session)}, signature="sv"))

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender):
        asked = [{"id": str(i), **{str(k): str(v) for k, v in props.items()}} for i, props in shortcuts]
        self.note("BindShortcuts", session=str(session), shortcuts=asked, known=session in self.sessions)
        if self.refuse or session not in self.sessions:
            return self.answer(sender, options["handle_token"], 1, dbus.Dictionary({}, signature="sv"))
        bound = dbus.Array([dbus.Struct((dbus.String(s["id"]), dbus.Dictionary(
            {"description": dbus.String(s.get("description", "")),
             "trigger_description": dbus.String(s.get("preferred_trigger", ""))}, signature="sv")))
            for s in asked], signature="(sa{sv})")
        return self.answer(sender, options["handle_token"], 0, dbus.Dictionary({"shortcuts": bound}, signature="sv"))

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.method("org.korvani.test.FakePortal", in_signature="s", out_signature="u")
    def Press(self, shortcut):
        for session in self.sessions:
            self.Activated(dbus.ObjectPath(session), shortcut, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))
        return dbus.UInt32(len(self.sessions))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    portal = Portal(bus, sys.argv[1], "--refuse" in sys.argv[2:])
    portal.note("ready")
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    sys.exit(main())
