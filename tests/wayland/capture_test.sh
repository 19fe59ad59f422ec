# shellcheck shell=bash
# The capture on sway: a re-launch opens one overlay per output, each showing its own
# output's frozen picture at that output's pixels, undimmed inside the window under
# the pointer and dimmed elsewhere; Escape ends it with the focus back where it was;
# an output coming ends a capture, and the next one covers every output.
# Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

open_window korvani-test-a 1 200 150 600 400
open_window korvani-test-b 2 2300 300 500 350
start_korvani

# ---- one overlay per output, each its output's frozen picture ---------------------
frozen_case frozen-b korvani-test-b HEADLESS-2
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture over window b: $(views)"
# The second case is left open for Escape below.
frozen_case frozen-a korvani-test-a HEADLESS-1

# ---- Escape: nothing left, the focus back on window a -----------------------------
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture: $(views)"
focus_on() { [ "$(focused_app)" = "$1" ]; }
WAIT_SECONDS=3 wait_for focus_on korvani-test-a
[ "$(focused_app)" = korvani-test-a ] || fail "after Escape the focus is on $(focused_app), not on window a again: $(views)"
[ -z "$(korvani_windows)" ] || fail "a window of korvani stayed after Escape: $(korvani_windows)"
sway_cmd output '*' bg '#2d5f8a' solid_color >/dev/null

# ---- an output coming ends the capture --------------------------------------------
# (sway 1.7 cannot disable or remove a headless output: its commit fails, so the
# display change made here is an output added.)
relaunch "output added"
sway_cmd create_output >/dev/null || fail "sway did not add an output"
has_output() { active_outputs | grep -q "^$1 "; }
WAIT_SECONDS=5 wait_for has_output HEADLESS-3 || fail "the new output did not come: $(active_outputs)"
WAIT_SECONDS=5 wait_for overlays_gone || fail "adding HEADLESS-3 did not end the capture: $(views)"
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani ended with the display change: $(tail -5 "$KORVANI_LOG")"
[ -z "$(korvani_windows)" ] || fail "a window of korvani stayed after the display change: $(korvani_windows)"
# The next capture covers all three outputs, the new one included.
sleep 0.5
relaunch "with HEADLESS-3 added"
[ "$(overlay_count)" = 3 ] || fail "the capture after the change has $(overlay_count) overlays, not 3: $(views)"
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture over three outputs: $(views)"
stop_bg "$KORVANI_PID"

# ---- the overlays carry the application's id ----------------------------------------
# Checked last, so that a wrong id does not hide what the checks above find.
ids=$(awk '{ print $10 }' "$RESULTS/frozen-a-views.txt" | sort -u | tr '\n' ' ')
[ "$ids" = "$app_id " ] || fail "the overlays' Wayland app id is $ids, not $app_id"
