# shellcheck shell=bash
# The program itself: a second start asks the running korvani for a capture, which
# covers every monitor with an overlay showing that monitor's frozen picture, dimmed
# outside the window under the pointer. A monitor going away ends the capture, and
# Escape ends it with the focus back where it was. Sourced by harness.sh (monitors
# L and R of 1600x1080 side by side, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
pixels=$(dirname "${BASH_SOURCE[0]}")/overlay_pixels.py
convert=/usr/bin/convert

# A picture on monitor L and one across the border, over a background that is not
# black, so that the dimming shows.
"$convert" -size 500x300 gradient:red-blue "$RESULTS/left.png"
"$convert" -size 400x400 plasma:fractal "$RESULTS/right.png" 2>/dev/null ||
    "$convert" -size 400x400 gradient:green-yellow "$RESULTS/right.png"
start_bg left-picture /usr/bin/display -title left-picture -geometry +150+200 "$RESULTS/left.png"
start_bg right-picture /usr/bin/display -title right-picture -geometry +1400+500 "$RESULTS/right.png"
left_id=$(wait_for_window left-picture) || fail "the left picture did not appear"
right_id=$(wait_for_window right-picture) || fail "the right picture did not appear"

restore_screen() {
    xsetroot -solid '#c08040'
    xdotool windowmap "$left_id" windowmap "$right_id" 2>/dev/null
    sleep 0.7  # openbox decorates, the pictures paint
}

# RUN SCALE: the overlays after everything beneath them changed must show the frozen
# screen, undimmed inside the left picture (the pointer is on it, near its bottom-right
# corner, so that the loupe beside the pointer lies outside it) and dimmed elsewhere.
# SCALE is monitor L's; R stays at 1.
check_frozen() {
    local run=$1 s=$2
    read -r hx hy hw hh <<<"$(outer_frame "$left_id")"
    local px=$((hx + hw - 5 * s)) py=$((hy + hh - 5 * s))
    xdotool mousemove "$px" "$py"
    sleep 0.2
    screenshot "$run-before"
    relaunch "$run"
    sleep 0.3  # the first paint
    xdotool windowunmap "$left_id" windowunmap "$right_id"
    xsetroot -solid '#204060'
    sleep 0.5
    overlays_shown || fail "$run: the overlays went away when the windows beneath them changed"
    screenshot "$run-after"
    # Left out: the size label above the hole, the hint near each monitor's bottom-left
    # corner and the loupe below and right of the pointer (loupe_test.sh checks what it
    # shows), each with room to spare; sizes in points times the scale.
    local label="$((hx - 2 * s)),$((hy - 31 * s)),$((240 * s)),$((30 * s))"
    local hint_l="0,$((1080 - 52 * s)),$((460 * s)),$((52 * s))"
    local hint_r="1600,1028,460,52"
    local loupe="$((px + 18 * s)),$((py + 18 * s)),$((160 * s)),$((245 * s))"
    python3 "$pixels" "$RESULTS/$run-before.png" "$RESULTS/$run-after.png" --hole "$hx,$hy,$hw,$hh" \
        --margin $((3 * s)) --skip "$label" --skip "$hint_l" --skip "$hint_r" --skip "$loupe" >"$RESULTS/$run-pixels.txt" ||
        fail "$run: the overlays do not show the frozen screen ($run-before.png, $run-after.png):
$(cat "$RESULTS/$run-pixels.txt")"
    cat "$RESULTS/$run-pixels.txt"
    key Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Escape did not end the capture"
}

# ---- the frozen picture at scale 1 ---------------------------------------------
restore_screen
start_korvani
check_frozen scale1 1

# ---- Escape gives the focus back ----------------------------------------------
restore_screen
xdotool windowactivate --sync "$right_id"
before=$(xdotool getactivewindow)
[ "$before" = "$right_id" ] || fail "the right picture did not take the focus"
relaunch focus
# The overlay under the pointer takes the keyboard; the pointer is on monitor L.
WAIT_SECONDS=5 wait_for sh -c "[ \"\$(xdotool getwindowfocus)\" = $(($(overlays_on 1600x1080+0+0))) ]" ||
    fail "the overlay under the pointer did not get the keyboard focus (focus on $(xdotool getwindowfocus))"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture"
WAIT_SECONDS=5 wait_for sh -c "[ \"\$(xdotool getactivewindow)\" = $before ] && [ \"\$(xdotool getwindowfocus)\" = $before ]" ||
    fail "the window in front before the capture did not get the focus back (active $(xdotool getactivewindow), focus $(xdotool getwindowfocus))"

# ---- a monitor going away ends the capture -------------------------------------
relaunch monitors
set_monitors L:1600x1080+0+0
WAIT_SECONDS=5 wait_for overlays_gone || fail "removing monitor R did not end the capture:
$(xwininfo -root -children)"
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani ended with the monitor"
set_monitors L:1600x1080+0+0 R:1600x1080+1600+0
sleep 0.5
# The next capture covers both monitors again.
relaunch "after the monitors came back"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture after the monitor change"
stop_bg "$KORVANI_PID"

# ---- monitor L at scale 2: 800x540 points, still 1600x1080 pixels ------------------
restore_screen
start_korvani QT_SCREEN_SCALE_FACTORS="L=2;R=1"
check_frozen scale2 2
stop_bg "$KORVANI_PID"
