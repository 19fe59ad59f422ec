# shellcheck shell=bash
# Monitors one above the other, of different sizes, the primary below the larger
# one and not at the left edge, at mixed scales. Each monitor's frame is its place on
# the X screen in points; a capture covers each monitor exactly; the overlay under
# the pointer takes the keyboard, on either side of the border (its last row above,
# its first row below); a click takes the part of the window under it on that
# monitor, a drag exactly the pixels it went over. Every PNG is compared with the
# screen as it was frozen. Sourced by harness.sh.
# harness: KORVANI_SCREEN=1920x1980
# harness: KORVANI_MONITORS=P:1600x900+160+1080 U:1920x1080+0+0
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
probe=$KORVANI_BUILD/tests/desktop/services_probe
[ -x "$probe" ] || fail "services_probe is not built in $KORVANI_BUILD"
convert=/usr/bin/convert

lower=1600x900+160+1080
upper=1920x1080+0+0
both_overlays() { [ "$(overlays_on $lower | wc -l)" = 1 ] && [ "$(overlays_on $upper | wc -l)" = 1 ]; }
no_overlays() { [ -z "$(overlays_on $lower)" ] && [ -z "$(overlays_on $upper)" ]; }

# Noise on the root window: every pixel differs from its neighbours.
"$convert" -size 1920x1980 xc: +noise Random -depth 8 "$RESULTS/noise.png"
/usr/bin/display -window root "$RESULTS/noise.png"

# A window on each monitor and one across the border between them.
"$convert" -size 400x240 gradient:red-blue "$RESULTS/upper.png"
"$convert" -size 360x200 gradient:yellow-green "$RESULTS/lower.png"
"$convert" -size 420x300 gradient:white-purple "$RESULTS/across.png"
start_bg upper /usr/bin/display -title upper-picture -geometry +300+200 "$RESULTS/upper.png"
start_bg lower /usr/bin/display -title lower-picture -geometry +500+1400 "$RESULTS/lower.png"
start_bg across /usr/bin/display -title across-picture -geometry +700+950 "$RESULTS/across.png"
upper_id=$(wait_for_window upper-picture) || fail "the upper picture did not appear"
lower_id=$(wait_for_window lower-picture) || fail "the lower picture did not appear"
across_id=$(wait_for_window across-picture) || fail "the picture across the border did not appear"
sleep 0.7

# The window's outer frame clipped to a monitor "WxH+X+Y", as "WxH+X+Y".
visible_on() {  # WINDOW MONITOR
    local x y w h mw mh mx my
    read -r x y w h <<<"$(outer_frame "$1")"
    IFS='x+' read -r mw mh mx my <<<"$2"
    local x0=$((x > mx ? x : mx)) y0=$((y > my ? y : my))
    local x1=$((x + w < mx + mw ? x + w : mx + mw)) y1=$((y + h < my + mh ? y + h : my + mh))
    echo "$((x1 - x0))x$((y1 - y0))+$x0+$y0"
}

centre_of() {  # WINDOW
    local x y w h
    read -r x y w h <<<"$(outer_frame "$1")"
    echo "$((x + w / 2)) $((y + h / 2))"
}

# One capture: the pointer at X,Y, the capture opens and the overlay over MONITOR
# must have the keyboard; a click there, or a drag on to X1,Y1, selects, Return
# copies, and the PNG must be the frozen screen's GEOMETRY.
capture() {  # RUN MONITOR GEOMETRY X Y [X1 Y1]
    local run=$1 monitor=$2 geometry=$3 x=$4 y=$5
    xdotool mousemove "$x" "$y"
    sleep 0.2
    screenshot "$run-before"
    "$convert" "$RESULTS/$run-before.png" -crop "$geometry" +repage "$RESULTS/$run-expected.png"
    xclip -selection clipboard -i /dev/null
    "$korvani" >>"$RESULTS/relaunch.log" 2>&1 || fail "$run: the second start failed"
    WAIT_SECONDS=10 wait_for both_overlays || fail "$run: no overlay exactly over each monitor:
$(xwininfo -root -children)"
    local key
    key=$(($(overlays_on "$monitor")))
    WAIT_SECONDS=5 wait_for sh -c "[ \"\$(xdotool getwindowfocus)\" = $key ]" ||
        fail "$run: the overlay over $monitor, under the pointer, did not get the keyboard (focus on $(xdotool getwindowfocus))"
    sleep 0.2
    if [ $# -gt 5 ]; then
        xdotool mousedown 1
        local i
        for i in 1 2 3 4 5 6; do
            xdotool mousemove $((x + ($6 - x) * i / 6)) $((y + ($7 - y) * i / 6))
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
    local png=$RESULTS/$run-copied.png size differing
    clip_read image/png "$png" || fail "$run: the clipboard holds no image/png"
    size=$(identify -format %wx%h "$png")
    [ "$size" = "${geometry%%+*}" ] || fail "$run: the PNG is $size, not ${geometry%%+*} (of $geometry)"
    differing=$(compare -metric AE "$png" "$RESULTS/$run-expected.png" null: 2>&1)
    [ "$differing" = 0 ] || fail "$run: the PNG is not the frozen screen's $geometry ($differing pixels differ)"
    echo "$run: $geometry"
}

# NAME, SCALES, the frames in points of the lower and the upper monitor, and the
# drags on each: from, to, the pixels the PNG must hold.
layouts=(
    "upper2|P=1;U=2|160 1080 1600 900 scale 1|0 0 960 540 scale 2|300 1200 700 1500 400x300+300+1200|1001 201 1334 501 333x300+1001+201"
    "lower2|P=2;U=1|160 1080 800 450 scale 2|0 0 1920 1080 scale 1|302 1202 702 1502 400x300+302+1202|1001 201 1334 501 333x300+1001+201"
)
for layout in "${layouts[@]}"; do
    IFS='|' read -r name scales lower_frame upper_frame lower_drag upper_drag <<<"$layout"
    screens=$(QT_SCREEN_SCALE_FACTORS="$scales" "$probe" screens) || fail "$name: probe screens failed"
    echo "$screens"
    echo "$screens" | grep -q "^screen [0-9]* frame $lower_frame\$" || fail "$name: the lower monitor is not at $lower_frame"
    echo "$screens" | grep -q "^screen [0-9]* frame $upper_frame\$" || fail "$name: the upper monitor is not at $upper_frame"

    start_korvani QT_SCREEN_SCALE_FACTORS="$scales"
    # shellcheck disable=SC2046
    capture "$name-upper-window" $upper "$(visible_on "$upper_id" $upper)" $(centre_of "$upper_id")
    capture "$name-last-row-above" $upper "$(visible_on "$across_id" $upper)" 800 1079
    capture "$name-first-row-below" $lower "$(visible_on "$across_id" $lower)" 800 1080
    # shellcheck disable=SC2046
    capture "$name-lower-window" $lower "$(visible_on "$lower_id" $lower)" $(centre_of "$lower_id")
    read -r x0 y0 x1 y1 geometry <<<"$lower_drag"
    capture "$name-lower-drag" $lower "$geometry" "$x0" "$y0" "$x1" "$y1"
    read -r x0 y0 x1 y1 geometry <<<"$upper_drag"
    capture "$name-upper-drag" $upper "$geometry" "$x0" "$y0" "$x1" "$y1"
    stop_bg "$KORVANI_PID"
done
