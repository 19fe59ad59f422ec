# shellcheck shell=bash
# Our shell extension serves the installed korvani alone: another local process of
# the same user calling any of its methods is refused and gets no pixels, no windows,
# no shortcut; a copy of korvani at another path is refused too, says so once, and
# takes its pictures through the portal as it does without the extension; the extension
# disabled while korvani runs, the portal takes the next capture's pictures. Sourced by
# harness.sh.
DIMMED=$HERE/../kde/dimmed_check.py
SKIPS=(--skip 0,1028,460,52 --skip 1920,668,460,52 --skip 700,0,520,140)

[ -x "$KORVANI_BIN" ] || fail "korvani is not installed in $KORVANI_BIN"

# ---- another process: every method refused -----------------------------------------------
"$PYTHON" - >"$RESULTS/refused.txt" 2>&1 <<'PY' || fail "another process was served: $(cat "$RESULTS/refused.txt")"
import os
import sys
import dbus

shell = dbus.Interface(dbus.SessionBus().get_object("org.korvani.Shell", "/org/korvani/Shell"), "org.korvani.Shell")
picture = os.memfd_create("picture")
calls = {
    "Windows": lambda: shell.Windows(),
    "Capture": lambda: shell.Capture(dbus.Array([(0, 0, 1920, 1080)], signature="(iiii)"),
                                     dbus.Array([dbus.types.UnixFd(picture)], signature="h")),
    "KeepAbove": lambda: shell.KeepAbove("korvani-test-a"),
    "BindShortcut": lambda: shell.BindShortcut(),
}
served = []
for name, call in calls.items():
    try:
        answer = call()
        served.append(f"{name} answered {answer!r}")
    except dbus.DBusException as e:
        if e.get_dbus_name() != "org.korvani.Shell.Error.Refused":
            served.append(f"{name} failed otherwise: {e.get_dbus_name()}")
        else:
            print(f"{name}: refused")
size = os.fstat(picture).st_size
if size:
    served.append(f"{size} bytes were written into the descriptor")
if served:
    sys.exit("; ".join(served))
PY
echo "another process: $(tr '\n' ' ' <"$RESULTS/refused.txt")"

# ---- a copy of korvani elsewhere: refused, the portal serves it -------------------------------
set_permission yes || fail "could not seed the screenshot permission"
copy=$SESSION/copy
cp -a "$PREFIX" "$copy" || fail "could not copy the installed program"
start_bg pattern "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-a 1500 900 1
sleep 1.5
start_korvani copy "$copy/bin/korvani"
grep -q "^korvani: .*korvani@korvani.org" "$KORVANI_LOG" || fail "the refused copy did not say why: $(cat "$KORVANI_LOG")"
shot copy-before || fail "no picture through the portal: $(tail -2 "$RESULTS/shots.log")"
: >"$RESULTS/relaunch.log"
relaunch copy
WAIT_SECONDS=15 wait_for both_overlays || fail "no overlay on each monitor: $(on_shell windows "$KORVANI_PID")"
dimmed() {
    shot copy-after || return 1
    "$PYTHON" "$DIMMED" "$RESULTS/copy-before.ppm" "$RESULTS/copy-after.ppm" "${SKIPS[@]}" >"$RESULTS/copy-pixels.txt" 2>&1
}
WAIT_SECONDS=5 wait_for dimmed || fail "the overlays do not show the portal's pictures, dimmed: $(cat "$RESULTS/copy-pixels.txt")"
echo "copy elsewhere: refused, the portal's pictures: $(head -1 "$RESULTS/copy-pixels.txt")"
[ -z "$(find "$HOME" -name '*.png' -newer "$RESULTS/relaunch.log" 2>/dev/null)" ] || fail "the portal's pictures were left behind"
stop_bg "$KORVANI_PID"

# ---- the extension disabled while korvani runs: the portal serves the next capture ------------
start_korvani disabled "$KORVANI_BIN"
gsettings set org.gnome.shell enabled-extensions "[]" || fail "could not disable the extension"
gone() { ! gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.korvani.Shell | grep -q true; }
WAIT_SECONDS=5 wait_for gone || fail "the disabled extension still owns org.korvani.Shell"
shot copy-before || fail "no picture through the portal: $(tail -2 "$RESULTS/shots.log")"
: >"$RESULTS/relaunch.log"
relaunch disabled
WAIT_SECONDS=15 wait_for both_overlays || fail "no overlay on each monitor once the extension was disabled: $(tail -3 "$KORVANI_LOG")"
WAIT_SECONDS=5 wait_for dimmed || fail "the overlays do not show the portal's pictures, dimmed: $(cat "$RESULTS/copy-pixels.txt")"
echo "disabled while running: the portal's pictures: $(head -1 "$RESULTS/copy-pixels.txt")"
