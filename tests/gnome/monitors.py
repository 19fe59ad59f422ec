#!/usr/bin/python3
"""Sets the GNOME tier's two virtual monitors (Meta-0 1920x1080, Meta-1 1280x720) to
other scales for the rest of the session, through mutter's DisplayConfig, and waits
until the shell has them.

    monitors.py physical|logical SCALE0 SCALE1

The monitors stand side by side, Meta-0 on the left and primary. "logical" lays them
out in logical pixels, where fractional scales exist (the caller has turned on
mutter's scale-monitor-framebuffer); "physical" in device pixels, GNOME's own default.
Each scale is the nearest one mutter offers for the monitor's mode. Prints each
monitor as "X Y W H SCALE" in the stage's coordinates.
"""
import json
import sys
import time

import dbus

LAYOUTS = {"logical": 1, "physical": 2}
bus = dbus.SessionBus()
config = dbus.Interface(bus.get_object("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig"),
                        "org.gnome.Mutter.DisplayConfig")
shell = dbus.Interface(bus.get_object("org.gnome.Shell", "/org/gnome/Shell"), "org.gnome.Shell")


def nearest(mode, wanted):
    return min((float(s) for s in mode[5]), key=lambda s: abs(s - wanted))


def monitors_now():
    ok, text = shell.Eval("[0, 1].map(i => { const g = global.display.get_monitor_geometry(i);"
                          " return [g.x, g.y, g.width, g.height, global.display.get_monitor_scale(i)]; })")
    return json.loads(text) if ok else None


def current_modes():
    """The serial, the layout mode, whether it may change, and each monitor's mode."""
    serial, monitors, _, properties = config.GetCurrentState()
    modes = {str(spec[0]): next(m for m in monitor_modes if m[6].get("is-current"))
             for spec, monitor_modes, _ in monitors}
    return serial, int(properties.get("layout-mode", 0)), bool(properties.get("supports-changing-layout-mode")), modes


def main():
    layout, wanted = LAYOUTS[sys.argv[1]], [float(v) for v in sys.argv[2:4]]
    serial, now_layout, changeable, modes = current_modes()
    if layout != now_layout and not changeable:
        raise SystemExit("mutter cannot change its layout mode here")
    # A layout's scales are only told in that layout: it is set first.
    if layout != now_layout:
        apply(serial, layout, [(0, 1.0), (1920, 1.0)], modes)
        serial, _, _, modes = current_modes()
    scales = [nearest(modes["Meta-0"], wanted[0]), nearest(modes["Meta-1"], wanted[1])]
    width0 = int(modes["Meta-0"][1]) if layout == 2 else round(int(modes["Meta-0"][1]) / scales[0])
    apply(serial, layout, [(0, scales[0]), (width0, scales[1])], modes)
    deadline = time.monotonic() + 10
    while True:
        now = monitors_now()
        if now and [m[4] for m in now] == scales and now[1][0] == width0:
            break
        if time.monotonic() > deadline:
            raise SystemExit(f"the shell did not take the scales {scales}: {now}")
        time.sleep(0.1)
    for x, y, w, h, scale in now:
        print(x, y, w, h, scale)


def apply(serial, layout, placed, modes):
    logical = dbus.Array([dbus.Struct((dbus.Int32(x), dbus.Int32(0), dbus.Double(scale), dbus.UInt32(0), i == 0,
                                       dbus.Array([dbus.Struct((name, str(modes[name][0]),
                                                                dbus.Dictionary({}, signature="sv")))],
                                                  signature="(ssa{sv})")))
                          for i, (name, (x, scale)) in enumerate(zip(("Meta-0", "Meta-1"), placed))],
                         signature="(iiduba(ssa{sv}))")
    # 1: for this session only; the shell keeps no monitors.xml of the tier's.
    config.ApplyMonitorsConfig(serial, dbus.UInt32(1), logical,
                               dbus.Dictionary({"layout-mode": dbus.UInt32(layout)}, signature="sv"))


if __name__ == "__main__":
    main()
