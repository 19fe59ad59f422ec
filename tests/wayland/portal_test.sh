# shellcheck shell=bash
# The desktop portal's route, forced by KORVANI_CAPTURE_ROUTE=portal, against
# xdg-desktop-portal with its wlr back end: the overlays show each output's frozen
# picture as on the direct route, and the file the portal wrote is gone once read.
# With the portal stopped a capture gives the capture error alert and leaves no
# overlay, and once it is back the next capture works. On an output at scale 1.5 a
# drag copies the output's own pixels. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

open_window korvani-test-a 1 200 150 600 400
open_window korvani-test-b 2 2300 300 500 350
start_portal
# The portal's answers name the file it wrote.
start_bg responses dbus-monitor --session "type='signal',interface='org.freedesktop.portal.Request',member='Response'"
sleep 0.3
start_korvani KORVANI_CAPTURE_ROUTE=portal

# The file named in the newest answer, from its file:// uri.
portal_file() { grep -o 'file://[^"]*' "$RESULTS/responses.log" | tail -1 | sed 's|^file://||'; }

# ---- the same pictures through the portal ----------------------------------------
# The portal's one picture of all outputs is at the highest scale, so HEADLESS-2 (at
# scale 1) comes in it scaled up by 2 with smoothing; split back out, its edges are
# blends of their neighbours. Its check takes those blends; HEADLESS-1 stays exact.
BLENDED_OUTPUTS=HEADLESS-2
for case in "portal-a korvani-test-a HEADLESS-1" "portal-b korvani-test-b HEADLESS-2"; do
    read -r run window output <<<"$case"
    answers=$(grep -c 'file://' "$RESULTS/responses.log")
    frozen_case "$run" "$window" "$output"
    [ "$(grep -c 'file://' "$RESULTS/responses.log")" -gt "$answers" ] ||
        fail "$run: the capture did not go through the portal: $(tail -5 "$RESULTS/responses.log")"
    file=$(portal_file)
    [ -n "$file" ] || fail "$run: the portal's answer names no file"
    WAIT_SECONDS=3 wait_for sh -c "[ ! -e '$file' ]" || fail "$run: the portal's file $file is still there"
    echo "$run: the portal wrote $file, gone after the capture"
    key -k Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Escape did not end the capture: $(views)"
done

# ---- the portal stopped: the alert, no overlay -----------------------------------
stop_bg "$PORTAL_PID"
portal_gone() { bus_has org.freedesktop.DBus && ! bus_has org.freedesktop.portal.Desktop; }
WAIT_SECONDS=5 wait_for portal_gone || fail "the portal is still on the bus"
as_user "$KORVANI_BIN" >>"$RESULTS/relaunch.log" 2>&1 || fail "the second korvani exited with $? with the portal stopped"
alert_shown() { [ -n "$(korvani_windows)" ]; }
WAIT_SECONDS=12 wait_for alert_shown
alert=$(korvani_windows)
[ -n "$alert" ] || fail "no alert appeared with the portal stopped: $(views)"
overlays_gone || fail "an overlay stayed with the portal stopped: $(views)"
screenshot alert HEADLESS-1
screenshot alert-2 HEADLESS-2
echo "alert: $alert"
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani ended with the portal stopped"
key -k Return
alert_gone() { [ -z "$(korvani_windows)" ]; }
WAIT_SECONDS=5 wait_for alert_gone
[ -z "$(korvani_windows)" ] || fail "Return did not close the alert: $(korvani_windows)"
overlays_gone || fail "an overlay came after the alert: $(views)"

# ---- the portal back: the next capture works -------------------------------------
start_bg portal-again /usr/libexec/xdg-desktop-portal --replace
WAIT_SECONDS=10 wait_for bus_has org.freedesktop.portal.Desktop || fail "xdg-desktop-portal did not start again"
relaunch "portal back"
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture with the portal back: $(views)"
stop_bg "$KORVANI_PID"

# ---- a fractional output through the portal: its own pixels -----------------------
# HEADLESS-1 at 1.5 in a mode that keeps it 1920x1080 points, so that the layout and
# the pointer stay. A drag of 400x300 points on it copies its 600x450 device pixels,
# the same as grim sees them, not a picture resampled to the scale Qt rounds up to.
sway_cmd output HEADLESS-1 mode 2880x1620 scale 1.5 >/dev/null
at_one_and_a_half() {
    as_user swaymsg -t get_outputs -r | python3 -c '
import json, sys
o = [o for o in json.load(sys.stdin) if o["name"] == "HEADLESS-1"][0]
sys.exit(0 if o["scale"] == 1.5 and o["current_mode"]["width"] == 2880 and o["rect"]["width"] == 1920 else 1)'
}
WAIT_SECONDS=5 wait_for at_one_and_a_half || fail "HEADLESS-1 did not go to 2880x1620 at scale 1.5: $(active_outputs)"
sleep 0.5
start_korvani KORVANI_CAPTURE_ROUTE=portal
run=portal-fractional
pointer_to 3830 1070
screenshot "$run-before" HEADLESS-1
relaunch "$run"
drag 300 200 700 500
sleep 0.3
key -k Return
WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Return did not end the capture: $(views)"
clip_read image/png "$RESULTS/$run.png" || fail "$run: the clipboard holds no image/png"
size=$(identify -format '%wx%h' "$RESULTS/$run.png" 2>&1)
[ "$size" = 600x450 ] || fail "$run: the 400x300-point drag at scale 1.5 copied $size, not 600x450"
convert "$RESULTS/$run-before.png" -crop 600x450+450+300 +repage "$RESULTS/$run-expected.png"
differing=$(compare -metric AE "$RESULTS/$run.png" "$RESULTS/$run-expected.png" null: 2>&1)
[ "$differing" = 0 ] || fail "$run: the PNG is not the output's pixels 600x450+450+300 ($differing pixels differ)"
echo "$run: $size, equal to grim's picture of the output"
stop_bg "$KORVANI_PID"
