# shellcheck shell=bash
# The desktop portal's route, forced by KORVANI_CAPTURE_ROUTE=portal, against
# xdg-desktop-portal with its wlr back end: the overlays show each output's frozen
# picture as on the direct route, and the file the portal wrote is gone once read.
# With the portal stopped a capture gives the capture error alert and leaves no
# overlay, and once it is back the next capture works. Sourced by harness.sh.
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
