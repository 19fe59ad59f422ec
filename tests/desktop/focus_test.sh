# shellcheck shell=bash
# Other programs during a capture: a window mapped by another program, or another
# window activated as a pager does, neither ends the capture nor covers it nor
# takes its keys; the marks survive and Return still copies them. Sourced by
# harness.sh (monitors L and R of 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert

"$convert" -size 500x300 gradient:red-blue "$RESULTS/picture.png"
start_bg picture /usr/bin/display -title other-picture -geometry +900+400 "$RESULTS/picture.png"
picture_id=$(wait_for_window other-picture) || fail "the other picture did not appear"
xsetroot -solid '#c08040'
sleep 0.7

start_korvani

# RUN INTRUSION: a selection of 600x400 at 200,200 with a rectangle drawn in it,
# then the intrusion ("map": another program maps a window over it; "activate": the
# other picture is activated through the window manager, as wmctrl -a does).
intrude() {
    local run=$1 intrusion=$2
    xdotool mousemove 100 100
    relaunch "$run"
    sleep 0.3
    drag 200 200 800 600
    # The rectangle tool: the toolbar's second button, right-aligned under the selection.
    xdotool mousemove $((800 - 520 + 20 + 31)) $((600 + 27))
    sleep 0.1
    xdotool click 1
    sleep 0.3
    drag 300 300 500 450
    screenshot "$run-marked"

    case $intrusion in
    map)
        start_bg "$run-message" xmessage -geometry +250+250 "a program that maps a window"
        local message=$BG_PID
        wait_for_window xmessage >/dev/null || fail "$run: xmessage did not appear"
        ;;
    activate)
        xdotool windowactivate "$picture_id" 2>/dev/null
        ;;
    esac
    sleep 1
    overlays_shown || fail "$run: the capture ended when another program ($intrusion) took the focus"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$run: korvani is gone"
    screenshot "$run-after"
    local covered
    covered=$(compare -metric AE "$RESULTS/$run-marked.png" "$RESULTS/$run-after.png" null: 2>&1)
    [ "$covered" = 0 ] ||
        fail "$run: $covered pixels of the overlays changed: another window shows above them ($run-after.png)"

    key Return
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Return no longer reached the overlay"
    local png=$RESULTS/$run-copied.png
    clip_read image/png "$png" || fail "$run: the clipboard holds no image/png"
    [ "$(identify -format %wx%h "$png")" = 600x400 ] ||
        fail "$run: the PNG is $(identify -format %wx%h "$png"), not 600x400"
    # The rectangle's outline crosses the middle of its top edge; away from it the
    # PNG is the background.
    local edge plain
    edge=$("$convert" "$png" -crop 1x1+200+100 -format '%[hex:p{0,0}]' info:)
    plain=$("$convert" "$png" -crop 1x1+50+50 -format '%[hex:p{0,0}]' info:)
    [ "$edge" != "$plain" ] || fail "$run: the rectangle is missing from the PNG"
    [ "$intrusion" = map ] && stop_bg "$message"
    echo "$run: the capture stayed on top with its keys through \"$intrusion\""
}

intrude map-window map
intrude activate-window activate
stop_bg "$KORVANI_PID"
