# shellcheck shell=bash
# Pins on X11 under openbox, at scale 1 and 2: F3 turns the selection into a window at
# exactly its place and size, showing exactly the pixels a copy would give; it stays
# above a window raised over it later (_NET_WM_STATE_ABOVE); Ctrl+C copies the same
# PNG, a drag moves it, the wheel zooms it, Escape closes it; two pins live at once
# and go when korvani quits. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert

# Noise on the root window: every pixel differs from its neighbours.
"$convert" -size 3200x1080 xc: +noise Random -depth 8 "$RESULTS/noise.png"
/usr/bin/display -window root "$RESULTS/noise.png"
"$convert" -size 700x500 xc:'#30a050' "$RESULTS/cover.png"

pins() { xdotool search --onlyvisible --name '^钉图 ' 2>/dev/null; }
# "WxH+X+Y" of a window, in screen pixels.
geometry_of() {
    local info
    info=$(xwininfo -id "$1")
    echo "$(echo "$info" | awk '/Width:/ { print $NF }')x$(echo "$info" | awk '/Height:/ { print $NF }')+$(
        echo "$info" | awk '/Absolute upper-left X/ { print $NF }')+$(echo "$info" | awk '/Absolute upper-left Y/ { print $NF }')"
}
# How many pixels of the screen's GEOMETRY differ from the PNG EXPECTED.
differing_on_screen() {  # NAME GEOMETRY EXPECTED
    screenshot "$1"
    "$convert" "$RESULTS/$1.png" -crop "$2" +repage "$RESULTS/$1-crop.png"
    compare -metric AE "$RESULTS/$1-crop.png" "$3" null: 2>&1
}

# RUN SCALES X0 Y0 X1 Y1: a drag over those screen pixels on monitor L, pinned with F3.
pin_case() {
    local run=$1 scales=$2 x0=$3 y0=$4 x1=$5 y1=$6
    local geometry="$((x1 - x0))x$((y1 - y0))+$x0+$y0"
    start_korvani QT_SCREEN_SCALE_FACTORS="$scales"
    xdotool mousemove 100 900
    sleep 0.2
    screenshot "$run-before"
    "$convert" "$RESULTS/$run-before.png" -crop "$geometry" +repage "$RESULTS/$run-expected.png"
    relaunch "$run"
    sleep 0.3
    drag "$x0" "$y0" "$x1" "$y1"
    key F3
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: F3 did not end the capture"
    WAIT_SECONDS=5 wait_for sh -c '[ -n "$(xdotool search --onlyvisible --name "^钉图 ")" ]' ||
        fail "$run: no pin appeared: $(tail -5 "$KORVANI_LOG")"
    local pin shown
    pin=$(pins | head -1)
    shown=$(geometry_of "$pin")
    [ "$shown" = "$geometry" ] || fail "$run: the pin is at $shown, not at the selection's $geometry"
    xprop -id "$pin" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE ||
        fail "$run: the pin is not kept above: $(xprop -id "$pin" _NET_WM_STATE)"
    sleep 0.3
    local differ
    differ=$(differing_on_screen "$run-pinned" "$geometry" "$RESULTS/$run-expected.png")
    [ "$differ" = 0 ] || fail "$run: the pin does not show the selection's pixels ($differ differ)"

    # Another program's window, raised and given the focus over the pin, stays beneath it.
    start_bg "$run-cover" /usr/bin/display -title cover -geometry "+$((x0 - 100))+$((y0 - 60))" "$RESULTS/cover.png"
    local cover=$BG_PID cover_id
    cover_id=$(wait_for_window cover) || fail "$run: the covering window did not appear"
    xdotool windowactivate --sync "$cover_id" 2>/dev/null || xdotool windowraise "$cover_id"
    sleep 0.5
    differ=$(differing_on_screen "$run-covered" "$geometry" "$RESULTS/$run-expected.png")
    [ "$differ" = 0 ] || fail "$run: a window raised later covers the pin ($differ pixels differ, $run-covered.png)"
    stop_bg "$cover"

    # Ctrl+C on the pin: the PNG it shows, at full resolution.
    xclip -selection clipboard -i /dev/null
    click_at $((x0 + 20)) $((y0 + 20))
    key ctrl+c
    sleep 0.3
    clip_read image/png "$RESULTS/$run-copied.png" || fail "$run: Ctrl+C on the pin put no image/png on the clipboard"
    differ=$(compare -metric AE "$RESULTS/$run-copied.png" "$RESULTS/$run-expected.png" null: 2>&1)
    [ "$differ" = 0 ] || fail "$run: the pin's copy is not the selection ($differ pixels differ)"

    # A second pin beside the first.
    relaunch "$run-second"
    sleep 0.3
    drag 1700 100 1900 300
    key F3
    WAIT_SECONDS=5 wait_for sh -c '[ "$(xdotool search --onlyvisible --name "^钉图 " | wc -l)" = 2 ]' ||
        fail "$run: the second pin did not join the first"

    # A drag moves the first pin by as much; a notch of the wheel makes it 125 %.
    local w h x y
    IFS='x+' read -r w h x y <<<"$geometry"
    xdotool mousemove $((x + 30)) $((y + 30))
    sleep 0.1
    xdotool mousedown 1
    xdotool mousemove $((x + 80)) $((y + 50))
    sleep 0.05
    xdotool mousemove $((x + 130)) $((y + 70))
    sleep 0.1
    xdotool mouseup 1
    sleep 0.3
    shown=$(geometry_of "$pin")
    [ "$shown" = "${w}x${h}+$((x + 100))+$((y + 40))" ] || fail "$run: dragged by 100,40 the pin is at $shown (was $geometry)"
    xdotool click 4
    sleep 0.4
    shown=$(geometry_of "$pin")
    [ "${shown%%+*}" = "$((w * 5 / 4))x$((h * 5 / 4))" ] || fail "$run: one notch up made the pin $shown, not 125 %"
    screenshot "$run-zoomed"

    key Escape
    WAIT_SECONDS=5 wait_for sh -c '[ "$(xdotool search --onlyvisible --name "^钉图 " | wc -l)" = 1 ]' ||
        fail "$run: Escape did not close the pin"
    # The pins go with the program.
    stop_bg "$KORVANI_PID"
    WAIT_SECONDS=5 wait_for sh -c '[ -z "$(xdotool search --onlyvisible --name "^钉图 ")" ]' ||
        fail "$run: a pin outlived korvani"
    echo "$run: $geometry at $scales"
}

# Even pixels at scale 2: Qt places windows on whole points.
cases=(
    "scale1 L=1;R=1  301 201 833 577"
    "scale2 L=2;R=1  300 200 828 576"
)
for row in "${cases[@]}"; do
    read -r run scales x0 y0 x1 y1 <<<"$row"
    pin_case "$run" "$scales" "$x0" "$y0" "$x1" "$y1"
done
