# shellcheck shell=bash
# The capture on sway: a re-launch opens one overlay per output, each showing its own
# output's frozen picture at that output's pixels, undimmed inside the window under
# the pointer and dimmed elsewhere; Escape ends it with the focus back where it was;
# an output going away ends a capture, and the next one covers the outputs left.
# Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

open_window korvani-test-a 1 200 150 600 400
open_window korvani-test-b 2 2300 300 500 350
start_korvani

# ---- one overlay per output, each its output's frozen picture ---------------------
sway_cmd '[app_id="^korvani-test-a$"] focus' >/dev/null
[ "$(focused_app)" = korvani-test-a ] || fail "window a did not take the focus: $(views)"
pointer_to 3830 1070
screenshot frozen-before-HEADLESS-1 HEADLESS-1
screenshot frozen-before-HEADLESS-2 HEADLESS-2
relaunch frozen
views | awk -v pid="$KORVANI_PID" '$2 == pid' >"$RESULTS/frozen-views.txt"
awk '{ print $10 }' "$RESULTS/frozen-views.txt" | sort -u | grep -qx "$app_id" ||
    echo "NOTE: the overlays' app id is $(awk '{ print $10 }' "$RESULTS/frozen-views.txt" | sort -u | tr '\n' ' '), not $app_id"
# What lies beneath changes; the overlays must not change with it.
sway_cmd output '*' bg '#000000' solid_color >/dev/null
sway_cmd '[app_id="^korvani-test-b$"] move absolute position 3000 700' >/dev/null
# Hovering window a: its inside shows undimmed.
pointer_to 500 350
sleep 0.7
overlays_shown || fail "frozen: the overlays went away when what lies beneath changed: $(views)"
check_frozen frozen HEADLESS-1 2 "200 150 600 400" "500 350"
check_frozen frozen HEADLESS-2 1 "" ""

# ---- Escape: nothing left, the focus back on window a -----------------------------
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture: $(views)"
WAIT_SECONDS=3 wait_for sh -c '[ "$(focused_app)" = korvani-test-a ]' 2>/dev/null
[ "$(focused_app)" = korvani-test-a ] || fail "after Escape the focus is on $(focused_app), not on window a again: $(views)"
[ -z "$(korvani_windows)" ] || fail "a window of korvani stayed after Escape: $(korvani_windows)"
sway_cmd output '*' bg '#2d5f8a' solid_color >/dev/null

# ---- an output going away ends the capture ----------------------------------------
relaunch "output removed"
sway_cmd output HEADLESS-2 disable >/dev/null
WAIT_SECONDS=5 wait_for overlays_gone || fail "disabling HEADLESS-2 did not end the capture: $(views)"
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani ended with the output: $(tail -5 "$KORVANI_LOG")"
# The next capture covers HEADLESS-1 alone.
OUTPUTS_ON=HEADLESS-1 relaunch "with HEADLESS-1 alone"
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture on HEADLESS-1 alone"
# And both again once the output is back.
sway_cmd output HEADLESS-2 enable >/dev/null
sleep 0.5
relaunch "after HEADLESS-2 came back"
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture after HEADLESS-2 came back"
stop_bg "$KORVANI_PID"
