# shellcheck shell=bash
# Pixel-exact selections at mixed, fractional and double scales, on two monitors of
# different sizes: a drag covers exactly the device pixels it went over (the far
# edge of a monitor included, nothing of the other monitor), and a clicked window
# exactly its visible pixels on the monitor it was clicked on, also when it starts
# on the other monitor or off-screen. Every PNG is compared with the screen as it
# was frozen, so a shift of one pixel shows. Sourced by harness.sh.
# harness: KORVANI_SCREEN=4480x1440
# harness: KORVANI_MONITORS=L:1920x1080+0+0 R:2560x1440+1920+0
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert

monitor_l=1920x1080+0+0
monitor_r=2560x1440+1920+0
two_overlays() { [ "$(overlays_on $monitor_l | wc -l)" = 1 ] && [ "$(overlays_on $monitor_r | wc -l)" = 1 ]; }
no_overlays() { [ -z "$(overlays_on $monitor_l)" ] && [ -z "$(overlays_on $monitor_r)" ]; }

# Noise on the root window: every pixel differs from its neighbours.
"$convert" -size 4480x1440 xc: +noise Random -depth 8 "$RESULTS/noise.png"
/usr/bin/display -window root "$RESULTS/noise.png"

# Windows to click: one across the border between L and R, one to be moved partly
# off the left of L, and a small one of odd size.
"$convert" -size 380x300 gradient:red-blue "$RESULTS/across.png"
"$convert" -size 300x200 gradient:yellow-green "$RESULTS/offscreen.png"
start_bg across /usr/bin/display -title across -geometry +1700+400 "$RESULTS/across.png"
start_bg offscreen /usr/bin/display -title offscreen -geometry +300+700 "$RESULTS/offscreen.png"
start_bg xmessage xmessage -geometry +500+200 "Korvani scales"
across_id=$(wait_for_window across) || fail "the window across the monitors did not appear"
offscreen_id=$(wait_for_window offscreen) || fail "the window to move off-screen did not appear"
message_id=$(wait_for_window xmessage) || fail "xmessage did not appear"
sleep 0.7

# One capture: the pointer goes to FROM, the capture opens, ACTION (drag X0 Y0 X1 Y1
# or click X Y) selects, Return copies; the PNG must be the frozen screen's GEOMETRY.
capture() {  # RUN GEOMETRY ACTION ARGS...
    local run=$1 geometry=$2 action=$3
    shift 3
    xdotool mousemove "$1" "$2"
    sleep 0.2
    screenshot "$run-before"
    "$convert" "$RESULTS/$run-before.png" -crop "$geometry" +repage "$RESULTS/$run-expected.png"
    # An empty clipboard: a capture that copies nothing must not pass on the last PNG.
    xclip -selection clipboard -i /dev/null
    "$korvani" >>"$RESULTS/relaunch.log" 2>&1 || fail "$run: the second start failed"
    WAIT_SECONDS=10 wait_for two_overlays || fail "$run: no overlay over each monitor"
    sleep 0.3
    if [ "$action" = drag ]; then
        xdotool mousedown 1
        local i
        for i in 1 2 3 4 5 6; do
            xdotool mousemove $(($1 + ($3 - $1) * i / 6)) $(($2 + ($4 - $2) * i / 6))
            sleep 0.03
        done
        sleep 0.1
        xdotool mouseup 1
    else
        xdotool click 1
    fi
    sleep 0.3
    key Return
    WAIT_SECONDS=5 wait_for no_overlays || fail "$run: Return did not end the capture"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$run: korvani is gone: $(tail -5 "$KORVANI_LOG")"
    local png=$RESULTS/$run-copied.png size
    clip_read image/png "$png" || fail "$run: the clipboard holds no image/png"
    size=$(identify -format %wx%h "$png")
    [ "$size" = "${geometry%%+*}" ] || fail "$run: the PNG is $size, not ${geometry%%+*} (of $geometry)"
    local differing
    differing=$(compare -metric AE "$png" "$RESULTS/$run-expected.png" null: 2>&1)
    [ "$differing" = 0 ] || fail "$run: the PNG is not the frozen screen's $geometry ($differing pixels differ)"
    echo "$run: $geometry"
}

# The window's outer frame clipped to a monitor "WxH+X+Y", as "WxH+X+Y".
visible_on() {  # WINDOW MONITOR
    local x y w h mw mh mx my
    read -r x y w h <<<"$(outer_frame "$1")"
    IFS='x+' read -r mw mh mx my <<<"$2"
    local x0=$((x > mx ? x : mx)) y0=$((y > my ? y : my))
    local x1=$((x + w < mx + mw ? x + w : mx + mw)) y1=$((y + h < my + mh ? y + h : my + mh))
    echo "$((x1 - x0))x$((y1 - y0))+$x0+$y0"
}

# ---- drags: scales, from, to, the pixels the PNG must hold ----------------------
drags=(
    "L=1.5;R=1.25  300 200   700 500    400x300+300+200"
    "L=1.5;R=1.25  2301 301  2702 602   401x301+2301+301"
    "L=1.5;R=1.25  1919 1079 1000 600   920x480+1000+600"
    "L=1.75;R=1.25 300 200   700 500    400x300+300+200"
    "L=1.75;R=1.25 2301 301  2702 602   401x301+2301+301"
    "L=1.75;R=1.25 1919 1079 1001 601   919x479+1001+601"
    "L=1.25;R=1.75 1001 201  1334 501   333x300+1001+201"
    "L=1.25;R=1.75 2001 101  2500 300   499x199+2001+101"
    "L=2;R=1       1001 201  1334 501   333x300+1001+201"
    "L=2;R=1       301 201   701 501    400x300+301+201"
    "L=2;R=1       0 0       1919 1079  1920x1080+0+0"
    "L=1;R=2       1920 0    4479 1439  2560x1440+1920+0"
    "L=1;R=2       4479 1439 1920 0     2560x1440+1920+0"
    "L=1;R=2       2001 101  2500 300   499x199+2001+101"
    "L=1;R=2       1500 500  2500 800   420x300+1500+500"
    "L=1;R=2       2500 800  1500 500   580x300+1920+500"
    "L=1;R=1       10 20     1919 1079  1910x1060+10+20"
    "L=1;R=1       1919 5    1500 50    420x45+1500+5"
)
run=0
current=
for row in "${drags[@]}"; do
    read -r scales x0 y0 x1 y1 geometry <<<"$row"
    if [ "$scales" != "$current" ]; then
        [ -n "$current" ] && stop_bg "$KORVANI_PID"
        start_korvani QT_SCREEN_SCALE_FACTORS="$scales"
        current=$scales
    fi
    run=$((run + 1))
    capture "drag$run" "$geometry" drag "$x0" "$y0" "$x1" "$y1"
done
stop_bg "$KORVANI_PID"

# ---- clicks on windows: every visible part, on the monitor clicked -------------------
xdotool windowmove "$offscreen_id" -150 700
sleep 0.5
for scales in "L=1;R=2" "L=2;R=1" "L=1.5;R=1.25" "L=1.75;R=1.25" "L=1.25;R=1.75"; do
    start_korvani QT_SCREEN_SCALE_FACTORS="$scales"
    run=$((run + 1))
    capture "across-l$run" "$(visible_on "$across_id" $monitor_l)" click 1800 500
    capture "across-r$run" "$(visible_on "$across_id" $monitor_r)" click 2000 500
    capture "offscreen$run" "$(visible_on "$offscreen_id" $monitor_l)" click 50 800
    read -r mx my _ _ <<<"$(outer_frame "$message_id")"
    capture "message$run" "$(visible_on "$message_id" $monitor_l)" click $((mx + 10)) $((my + 10))
    stop_bg "$KORVANI_PID"
done
