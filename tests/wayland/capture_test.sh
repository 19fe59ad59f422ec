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
# RUN WINDOW OUTPUT: hovering WINDOW (on OUTPUT) shows its inside undimmed there and
# both outputs dimmed elsewhere, after everything beneath the overlays changed.
frozen_case() {
    local run=$1 window=$2 on=$3 x y w h ox=0 output
    read -r x y w h <<<"$(window_rect "$window")"
    [ "$on" = HEADLESS-2 ] && ox=1920
    sway_cmd output '*' bg '#2d5f8a' solid_color >/dev/null
    sway_cmd '[app_id="^korvani-test-b$"] move absolute position 2300 300' >/dev/null
    sway_cmd '[app_id="^korvani-test-a$"] focus' >/dev/null
    sleep 0.5
    [ "$(focused_app)" = korvani-test-a ] || fail "$run: window a did not take the focus: $(views)"
    pointer_to 3830 1070
    screenshot "$run-before-HEADLESS-1" HEADLESS-1
    screenshot "$run-before-HEADLESS-2" HEADLESS-2
    relaunch "$run"
    views | awk -v pid="$KORVANI_PID" '$2 == pid' >"$RESULTS/$run-views.txt"
    # What lies beneath changes; the overlays must not change with it.
    sway_cmd output '*' bg '#000000' solid_color >/dev/null
    sway_cmd '[app_id="^korvani-test-b$"] move absolute position 3000 700' >/dev/null
    pointer_to $((x + w / 2)) $((y + h / 2))
    sleep 0.7
    overlays_shown || fail "$run: the overlays went away when what lies beneath changed: $(views)"
    for output in HEADLESS-1 HEADLESS-2; do
        if [ "$output" = "$on" ]; then
            check_frozen "$run" "$output" "$([ "$on" = HEADLESS-1 ] && echo 2 || echo 1)" \
                "$((x - ox)) $y $w $h" "$((x - ox + w / 2)) $((y + h / 2))"
        else
            check_frozen "$run" "$output" "$([ "$output" = HEADLESS-1 ] && echo 2 || echo 1)" "" ""
        fi
    done
}
frozen_case frozen-b korvani-test-b HEADLESS-2
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture over window b: $(views)"
# The second case is left open for Escape below.
frozen_case frozen-a korvani-test-a HEADLESS-1

# ---- Escape: nothing left, the focus back on window a -----------------------------
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture: $(views)"
WAIT_SECONDS=3 wait_for sh -c '[ "$(focused_app)" = korvani-test-a ]' 2>/dev/null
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
