# shellcheck shell=bash
# Helpers for the tests that drive the korvani program itself; sourced by them
# after harness.sh has set up the desktop (monitors L and R of 1600x1080).
# KORVANI_PROGRAM runs another build of the program, e.g. the installed /usr/bin/korvani.
korvani=${KORVANI_PROGRAM:-$KORVANI_BUILD/korvani}
[ -x "$korvani" ] || fail "korvani is not built in $KORVANI_BUILD"

# The mapped override-redirect top-level windows whose geometry is exactly WxH+X+Y.
overlays_on() {
    local id info
    for id in $(xwininfo -root -children | awk -v g=" $1 " 'index($0, g) { print $1 }'); do
        info=$(xwininfo -id "$id")
        echo "$info" | grep -q "Override Redirect State: yes" || continue
        echo "$info" | grep -q "Map State: IsViewable" && echo "$id"
    done
}
# One overlay over each monitor, or none at all.
overlays_shown() {
    [ "$(overlays_on 1600x1080+0+0 | wc -l)" = 1 ] && [ "$(overlays_on 1600x1080+1600+0 | wc -l)" = 1 ]
}
overlays_gone() {
    [ -z "$(overlays_on 1600x1080+0+0)" ] && [ -z "$(overlays_on 1600x1080+1600+0)" ]
}

# The window's outer frame in screen pixels, "x y w h", decorations included.
outer_frame() {
    local info x y w h left right top bottom
    info=$(xwininfo -id "$1")
    x=$(echo "$info" | awk '/Absolute upper-left X/ { print $NF }')
    y=$(echo "$info" | awk '/Absolute upper-left Y/ { print $NF }')
    w=$(echo "$info" | awk '/Width:/ { print $NF }')
    h=$(echo "$info" | awk '/Height:/ { print $NF }')
    read -r left right top bottom <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
    echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
}

# korvani's icon window inside trayer's panel, if it is embedded.
tray_icon() {
    local tray
    tray=$(xdotool search --name '^panel$' | head -1)
    [ -n "$tray" ] && xwininfo -tree -id "$tray" | awk '/"korvani"/ { print $1; exit }'
}

# Starts the resident korvani (with the given environment) and waits for its tray
# icon; KORVANI_PID and KORVANI_LOG name it.
start_korvani() {
    KORVANI_RUNS=$((${KORVANI_RUNS:-0} + 1))
    start_bg "korvani-$KORVANI_RUNS" env "$@" "$korvani"
    KORVANI_PID=$BG_PID
    KORVANI_LOG=$RESULTS/korvani-$KORVANI_RUNS.log
    WAIT_SECONDS=10 wait_for sh -c "xwininfo -tree -id \$(xdotool search --name '^panel$' | head -1) | grep -q '\"korvani\"'" ||
        fail "korvani's tray icon did not appear: $(cat "$KORVANI_LOG")"
}

# A second start hands the request to the resident one and exits 0; then both
# overlays must be up.
relaunch() {
    "$korvani" >>"$RESULTS/relaunch.log" 2>&1 || fail "$1: the second korvani exited with $?: $(cat "$RESULTS/relaunch.log")"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$1: the resident korvani is gone"
    WAIT_SECONDS=10 wait_for overlays_shown || fail "$1: no overlay over each monitor after the second start:
$(xwininfo -root -children)"
}

# A left-button click at X,Y.
click_at() {
    xdotool mousemove "$1" "$2"
    sleep 0.1
    xdotool click 1
    sleep 0.3
}

# A left-button drag from X0,Y0 to X1,Y1 by way of the middle (a test that wants
# the small steps of a hand defines its own).
drag() {  # X0 Y0 X1 Y1
    xdotool mousemove "$1" "$2"
    sleep 0.1
    xdotool mousedown 1
    xdotool mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2))
    sleep 0.05
    xdotool mousemove "$3" "$4"
    sleep 0.1
    xdotool mouseup 1
    sleep 0.3
}

# True once PID has ended (a child that ended but was not waited for counts).
ended() {
    ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ]
}
