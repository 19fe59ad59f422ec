# shellcheck shell=bash
# The save dialog on sway floats, centred on the output it opens on, as dialogs do:
# the tiled windows there keep their size while it is open. Escape in it brings
# the capture back. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

open_window korvani-test-a 1 200 150 600 400
sway_cmd '[app_id="^korvani-test-a$"] floating disable' >/dev/null || fail "sway could not tile window a"
sleep 0.5
tiled=$(window_rect korvani-test-a)
[ "$tiled" = "0 0 1920 1080" ] || fail "window a does not fill its workspace: $tiled"
start_korvani

# korvani's windows that are not full screen, as "type x y w h" (the frame's rect).
korvani_dialogs() {
    sway_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("type") in ("con", "floating_con") and n.get("pid") == int(sys.argv[1]) and not n.get("fullscreen_mode"):
        r = n["rect"]
        print(n["type"], r["x"], r["y"], r["width"], r["height"])
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))
' "$KORVANI_PID"
}
dialog_open() { [ -n "$(korvani_dialogs)" ]; }

relaunch save
drag 900 500 1200 700
sleep 0.3
key -M ctrl s -m ctrl
WAIT_SECONDS=10 wait_for dialog_open || fail "Ctrl+S opened no dialog: $(views)"
sleep 0.5
screenshot save-dialog HEADLESS-1
read -r kind x y w h <<<"$(korvani_dialogs)"
[ "$kind" = floating_con ] || fail "the save dialog is tiled ($kind at $x,$y ${w}x$h)"
centre_off() { local d=$(($1 - $2)); echo "${d#-}"; }
[ "$(centre_off $((2 * x + w)) 1920)" -le 4 ] && [ "$(centre_off $((2 * y + h)) 1080)" -le 4 ] ||
    fail "the save dialog at $x,$y ${w}x$h is not centred on HEADLESS-1"
[ "$(window_rect korvani-test-a)" = "$tiled" ] ||
    fail "window a was squeezed by the dialog: $(window_rect korvani-test-a), not $tiled"
echo "save: the dialog floats at $x,$y ${w}x$h, centred; window a keeps $tiled"

key -k Escape
WAIT_SECONDS=5 wait_for overlays_shown || fail "Escape in the dialog did not bring the capture back: $(views)"
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture: $(views)"
dialog_open && fail "a window of korvani stayed: $(korvani_dialogs)"
[ "$(window_rect korvani-test-a)" = "$tiled" ] || fail "window a is not as it was: $(window_rect korvani-test-a)"
stop_bg "$KORVANI_PID"

# ---- an alert floats the same way --------------------------------------------------
# Forced onto the portal, which this session does not run, the capture fails at once.
start_korvani KORVANI_CAPTURE_ROUTE=portal
relaunch_alert() { as_user "$KORVANI_BIN" >>"$RESULTS/relaunch.log" 2>&1; }
relaunch_alert || fail "the second korvani failed: $(cat "$RESULTS/relaunch.log")"
WAIT_SECONDS=30 wait_for dialog_open || fail "a failed capture showed no alert: $(views) $(tail -3 "$KORVANI_LOG")"
sleep 0.5
screenshot alert HEADLESS-1
read -r kind x y w h <<<"$(korvani_dialogs)"
[ "$kind" = floating_con ] || fail "the alert is tiled ($kind at $x,$y ${w}x$h)"
[ "$(window_rect korvani-test-a)" = "$tiled" ] || fail "window a was squeezed by the alert: $(window_rect korvani-test-a)"
echo "alert: floats at $x,$y ${w}x$h; window a keeps $tiled"
key -k Return
dialog_closed() { ! dialog_open; }
WAIT_SECONDS=5 wait_for dialog_closed || fail "Return did not close the alert: $(korvani_dialogs)"
