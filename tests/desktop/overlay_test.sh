# The backend end to end on the platform layer alone: an overlay panel on each monitor
# that shows exactly that monitor's frozen picture, takes a click and the keyboard, and
# a hot key grabbed on the root window. Sourced by harness.sh (monitors L and R of
# 1600x1080 side by side, openbox, trayer).
probe=$KORVANI_BUILD/tests/desktop/overlay_probe
[ -x "$probe" ] || fail "overlay_probe is not built in $KORVANI_BUILD"
convert=/usr/bin/convert

# Different pictures on the two monitors, one of them across the border.
"$convert" -size 500x300 gradient:red-blue "$RESULTS/left.png"
"$convert" -size 400x400 plasma:fractal "$RESULTS/right.png" 2>/dev/null ||
    "$convert" -size 400x400 gradient:green-yellow "$RESULTS/right.png"
start_bg left-picture /usr/bin/display -title left-picture -geometry +100+100 "$RESULTS/left.png"
left=$BG_PID
start_bg right-picture /usr/bin/display -title right-picture -geometry +1400+500 "$RESULTS/right.png"
right=$BG_PID
wait_for_window left-picture >/dev/null || fail "the left picture did not appear"
wait_for_window right-picture >/dev/null || fail "the right picture did not appear"
sleep 0.7  # openbox decorates, the pictures paint

# Pixel-exact: the overlays, shown after the pictures behind them are gone, must
# reproduce the screen as it was frozen.
check_frozen() {
    local run=$1
    shift
    screenshot "$run-before"
    start_bg "$run-probe" env "$@" "$probe"
    local pid=$BG_PID
    wait_for_line "$RESULTS/$run-probe.log" ready 15 || fail "$run: the probe never became ready: $(cat "$RESULTS/$run-probe.log")"
    # Change what lies beneath: the frozen picture must not change with it.
    xdotool search --name left-picture windowunmap 2>/dev/null
    xdotool search --name right-picture windowunmap 2>/dev/null
    xsetroot -solid '#204060'
    sleep 0.5
    screenshot "$run-after"
    local differ
    differ=$(compare -metric AE "$RESULTS/$run-before.png" "$RESULTS/$run-after.png" "$RESULTS/$run-diff.png" 2>&1)
    [ "$differ" = 0 ] || fail "$run: $differ pixels differ between the screen and its overlays (see $run-diff.png)"
    # Each overlay covers exactly its monitor: an override-redirect window per monitor.
    local tree
    tree=$(xwininfo -root -children | grep -E '1600x1080\+(0|1600)\+0 ')
    echo "$tree" | grep -q '1600x1080+0+0 ' || fail "$run: no window covers monitor L exactly"
    echo "$tree" | grep -q '1600x1080+1600+0 ' || fail "$run: no window covers monitor R exactly"
    grep -q "^screen index=0 .*pixels=1600x1080" "$RESULTS/$run-probe.log" ||
        fail "$run: monitor L was not frozen at its full pixel size: $(grep screen "$RESULTS/$run-probe.log")"
    PROBE_PID=$pid
    PROBE_LOG=$RESULTS/$run-probe.log
}

restore_screen() {
    xsetroot -solid black
    xdotool search --name left-picture windowmap 2>/dev/null
    xdotool search --name right-picture windowmap 2>/dev/null
    sleep 0.7
}

check_frozen scale1
grep -q "hotkey-register install=yes registered=yes" "$PROBE_LOG" || fail "the hot key was not grabbed: $(head -1 "$PROBE_LOG")"

# A click on the right monitor reaches its view in that monitor's view coordinates.
xdotool mousemove 1700 150 click 1
wait_for_line "$PROBE_LOG" "mouseDown panel=1 x=100 y=150 clicks=1" || fail "the click did not reach the right overlay: $(cat "$PROBE_LOG")"

# The key panel really has the keyboard under openbox.
xdotool key Escape
wait_for_line "$PROBE_LOG" "keyDown panel=0 key=Escape" || fail "Escape did not reach the key overlay: $(cat "$PROBE_LOG")"
xdotool key ctrl+c
wait_for_line "$PROBE_LOG" "keyEquivalent panel=0 Ctrl+C" || fail "Ctrl+C did not arrive as the key C with Ctrl: $(cat "$PROBE_LOG")"

# The grabbed hot key arrives even while the overlay has the focus.
xdotool key ctrl+shift+a
wait_for_line "$PROBE_LOG" "hotkey Ctrl+Shift+A" || fail "the grabbed hot key did not arrive: $(cat "$PROBE_LOG")"
stop_bg "$PROBE_PID"

# Again with monitor L at scale 2: 800x540 points, still 1600x1080 pixels.
restore_screen
check_frozen scale2 QT_SCREEN_SCALE_FACTORS="L=2;R=1"
grep -q "^screen index=0 frame=0,0,800,540 scale=2 pixels=1600x1080" "$PROBE_LOG" ||
    fail "scale 2: monitor L is not 800x540 points at 1600x1080 pixels: $(grep screen "$PROBE_LOG")"
xdotool mousemove 400 200 click 1
wait_for_line "$PROBE_LOG" "mouseDown panel=0 x=200 y=100 clicks=1" || fail "scale 2: the click is not in points: $(cat "$PROBE_LOG")"
stop_bg "$PROBE_PID"
stop_bg "$left"
stop_bg "$right"
