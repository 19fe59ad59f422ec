#!/usr/bin/python3
"""The GNOME tier's view into GNOME Shell, through its Eval and Screenshot (open to
the test because the harness runs the shell in unsafe mode; the program never uses
them).

    shell.py windows PID   one line per window of process PID: "X Y W H TITLE"
    shell.py dialog        the shell's modal dialog: "none", or "up FOCUS" with the
                           label of the button that has the keyboard
    shell.py keys NAME...  presses and releases each key (Clutter key names: Tab,
                           Return, Escape) on a virtual keyboard, one after another
    shell.py combo NAME... holds the keys down in order and lets them go in reverse
    shell.py grabs         how many key combinations programs have grabbed from the shell
    shell.py shot FILE.ppm the whole stage as a binary PPM
    shell.py area X Y W H FILE.ppm   that rectangle of the stage as a binary PPM, at
                           the scale of the monitor it is on
    shell.py close PID     closes every window of process PID, as its close button does
    shell.py focus         the window with the keyboard: "PID X Y W H TITLE", or "none"
    shell.py drag X0 Y0 X1 Y1  the left button pressed at X0,Y0 and let go at X1,Y1
                           (stage pixels) on a virtual pointer, by way of six steps
    shell.py pointer X Y   moves the pointer there (stage coordinates) on a virtual pointer
    shell.py click         presses and releases the left button where the pointer is
    shell.py place PID X Y W H   moves and sizes every window of process PID
    shell.py minimize PID  minimises every window of process PID
    shell.py workspace PID N     moves every window of process PID to workspace N
    shell.py stacking      every window, bottom first: "PID ABOVE(0|1) TITLE"
    shell.py activate PID  gives the keyboard to the window of process PID and raises it
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import dbus


def shell(path="/org/gnome/Shell"):
    return dbus.SessionBus().get_object("org.gnome.Shell", path)


def evaluate(code):
    ok, result = shell().Eval(code, dbus_interface="org.gnome.Shell")
    if not ok:
        raise SystemExit(f"the shell could not run: {code[:60]}... ({result})")
    return json.loads(result) if result else None


def windows(pid):
    listed = evaluate(
        "global.display.list_all_windows().filter(w => w.get_pid() == %d).map(w => {"
        " const r = w.get_frame_rect(); return [r.x, r.y, r.width, r.height, w.get_title() || '']; })" % pid)
    for x, y, w, h, title in listed:
        print(x, y, w, h, title)


def dialog():
    state = evaluate(
        "(() => { const Main = imports.ui.main; if (Main.modalCount == 0) return 'none';"
        " const f = global.stage.get_key_focus(); return 'up ' + (f && f.label ? f.label : ''); })()")
    print(state)


KEYBOARD = (
    "const Clutter = imports.gi.Clutter; const GLib = imports.gi.GLib;"
    # One keyboard for the whole run: a new device for every key would make each
    # press follow a change of keyboards, which clients may see out of order.
    " if (!global.korvaniTestKeyboard) global.korvaniTestKeyboard = Clutter.get_default_backend()"
    ".get_default_seat().create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);"
    " const d = global.korvaniTestKeyboard;")


POINTER = (
    "const Clutter = imports.gi.Clutter; const GLib = imports.gi.GLib;"
    " if (!global.korvaniTestPointer) global.korvaniTestPointer = Clutter.get_default_backend()"
    ".get_default_seat().create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);"
    " const d = global.korvaniTestPointer;")


def pointer(x, y):
    evaluate("(() => { %s d.notify_absolute_motion(GLib.get_monotonic_time(), %f, %f); })()" % (POINTER, x, y))


def click():
    for state in ("PRESSED", "RELEASED"):
        evaluate("(() => { %s d.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY,"
                 " Clutter.ButtonState.%s); })()" % (POINTER, state))
        time.sleep(0.05)


def each_window(pid, action):
    evaluate("global.display.list_all_windows().filter(w => w.get_pid() == %d).forEach(w => { %s })" % (pid, action))


def key_event(name, state):
    evaluate("(() => { %s d.notify_keyval(GLib.get_monotonic_time(), Clutter.KEY_%s, Clutter.KeyState.%s); })()"
             % (KEYBOARD, name, state))


def keys(names):
    for name in names:
        key_event(name, "PRESSED")
        key_event(name, "RELEASED")
        time.sleep(0.3)


def combo(names):
    # Held down in order, let go in reverse: Control_L Shift_L a.
    for name in names:
        key_event(name, "PRESSED")
        time.sleep(0.05)
    for name in reversed(names):
        key_event(name, "RELEASED")
        time.sleep(0.05)


BUTTON_LEFT = 1  # Clutter.BUTTON_PRIMARY: the virtual device takes Clutter's numbers


def pointer_do(action):
    evaluate("(() => { %s %s; })()" % (POINTER, action))


def drag(x0, y0, x1, y1):
    pointer_do("d.notify_absolute_motion(GLib.get_monotonic_time(), %d, %d)" % (x0, y0))
    time.sleep(0.1)
    pointer_do("d.notify_button(GLib.get_monotonic_time(), %d, Clutter.ButtonState.PRESSED)" % BUTTON_LEFT)
    for i in range(1, 7):
        time.sleep(0.03)
        pointer_do("d.notify_absolute_motion(GLib.get_monotonic_time(), %d, %d)"
                % (x0 + (x1 - x0) * i // 6, y0 + (y1 - y0) * i // 6))
    time.sleep(0.1)
    pointer_do("d.notify_button(GLib.get_monotonic_time(), %d, Clutter.ButtonState.RELEASED)" % BUTTON_LEFT)


def shot(target, area=None):
    with tempfile.TemporaryDirectory() as folder:
        picture = os.path.join(folder, "stage.png")
        screenshot = shell("/org/gnome/Shell/Screenshot")
        if area:
            ok, _ = screenshot.ScreenshotArea(*area, False, picture, dbus_interface="org.gnome.Shell.Screenshot")
        else:
            ok, _ = screenshot.Screenshot(False, False, picture, dbus_interface="org.gnome.Shell.Screenshot")
        if not ok:
            raise SystemExit("the shell took no picture")
        subprocess.run(["convert", picture, "-depth", "8", "ppm:" + target], check=True)


def focus():
    found = evaluate(
        "(() => { const w = global.display.get_focus_window(); if (!w) return null;"
        " const r = w.get_frame_rect(); return [w.get_pid(), r.x, r.y, r.width, r.height, w.get_title() || '']; })()")
    print(" ".join(str(v) for v in found) if found else "none")


def close(pid):
    evaluate("global.display.list_all_windows().filter(w => w.get_pid() == %d)"
             ".forEach(w => w.delete(global.get_current_time()))" % pid)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "windows":
        windows(int(args[0]))
    elif command == "dialog":
        dialog()
    elif command == "keys":
        keys(args)
    elif command == "combo":
        combo(args)
    elif command == "grabs":
        print(evaluate("imports.ui.main.shellDBusService._grabbedAccelerators.size"))
    elif command == "shot":
        shot(args[0])
    elif command == "area":
        shot(args[4], [int(v) for v in args[:4]])
    elif command == "focus":
        focus()
    elif command == "drag":
        drag(*(int(v) for v in args))
    elif command == "close":
        close(int(args[0]))
    elif command == "pointer":
        pointer(float(args[0]), float(args[1]))
    elif command == "click":
        click()
    elif command == "place":
        each_window(int(args[0]), "w.move_resize_frame(false, %d, %d, %d, %d);" % tuple(int(v) for v in args[1:5]))
    elif command == "minimize":
        each_window(int(args[0]), "w.minimize();")
    elif command == "workspace":
        each_window(int(args[0]), "w.change_workspace_by_index(%d, false);" % int(args[1]))
    elif command == "stacking":
        for pid, above, title in evaluate(
                "global.display.sort_windows_by_stacking(global.display.list_all_windows())"
                ".map(w => [w.get_pid(), w.is_above() ? 1 : 0, w.get_title() || ''])"):
            print(pid, above, title)
    elif command == "activate":
        each_window(int(args[0]), "w.activate(global.get_current_time());")
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main()
