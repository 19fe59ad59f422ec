# shellcheck shell=bash
# Monitors that come, go or move during a capture: the capture ends with no overlay
# left, korvani keeps running, and the shortcut pressed at once opens a capture over
# the monitors there are then. With the save dialog open the capture ends too; the
# dialog runs to its end, a confirmed save is written, and no overlay comes back.
# The focus goes back to the window that was in front, as at every end of a capture.
# Sourced by harness.sh (monitors L and R of 1600x1080 side by side, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

xsetroot -solid '#c08040'
# The program in front before each capture, which gets the focus back when it ends.
start_bg front xmessage -geometry 300x100+100+100 "in front"
front=$(wait_for_window '^xmessage$') || fail "the window in front did not come"
start_korvani

# Each monitor's geometry, WxH+X+Y, one a line.
geometries() { for monitor in "$@"; do echo "${monitor#*:}"; done; }
# One overlay over each of the monitors named, and none over any other of the case's.
overlays_over() {
    local geometry
    for geometry in $all; do
        if geometries "$@" | grep -qx "$geometry"; then
            [ "$(overlays_on "$geometry" | wc -l)" = 1 ] || return 1
        else
            [ -z "$(overlays_on "$geometry")" ] || return 1
        fi
    done
}
no_overlay() { overlays_over; }
dialog_shown() { xwininfo -root -tree | grep -qF '"保存截图": '; }
dialog_gone() { ! dialog_shown; }
focused_on() { [ "$(xdotool getwindowfocus getwindowname)" = "$1" ]; }
no_alert() { ! xdotool search --name '无法完成截图' >/dev/null 2>&1; }

# Each case: the phase of the capture when the monitors change (the overlays up, or
# the save dialog open over a selection on L), the monitors before, and after. The
# pointer, and with it the keyboard's overlay, is on the first monitor.
n=0
while read -r phase before after; do
    n=$((n + 1))
    IFS=, read -ra from <<<"$before"
    IFS=, read -ra to <<<"$after"
    name="$phase: $before -> $after"
    all=$(geometries "${from[@]}" "${to[@]}" | sort -u)
    set_monitors "${from[@]}"
    sleep 0.5
    IFS='x+' read -r w h x y <<<"${from[0]#*:}"
    xdotool mousemove $((x + w / 2)) $((y + h / 2))
    xdotool windowactivate --sync "$front"
    sleep 0.2
    "$korvani" >>"$RESULTS/relaunch.log" 2>&1 || fail "$name: the second start failed"
    WAIT_SECONDS=10 wait_for overlays_over "${from[@]}" || fail "$name: no overlay over each monitor: $(xwininfo -root -children)"
    if [ "$phase" = dialog ]; then
        drag 300 300 700 600
        key ctrl+s
        WAIT_SECONDS=5 wait_for dialog_shown || fail "$name: Ctrl+S opened no save dialog"
        sleep 0.3
    fi
    set_monitors "${to[@]}"
    WAIT_SECONDS=5 wait_for no_overlay || fail "$name: the capture did not end: $(xwininfo -root -children)"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$name: korvani ended: $(tail -5 "$KORVANI_LOG")"
    WAIT_SECONDS=3 wait_for focused_on xmessage || fail "$name: the focus is on $(xdotool getwindowfocus getwindowname), not back on the window in front"
    if [ "$phase" = dialog ]; then
        dialog_shown || fail "$name: the save dialog went away with the monitors"
        # The shortcut brings the dialog to the front with the keys, and opens no
        # capture over it.
        "$korvani" >>"$RESULTS/relaunch.log" 2>&1 || fail "$name: the start with the dialog open failed"
        WAIT_SECONDS=5 wait_for focused_on 保存截图 || fail "$name: the shortcut did not bring the dialog back: focus on $(xdotool getwindowfocus getwindowname)"
        sleep 0.3
        no_overlay || fail "$name: the shortcut opened a capture over the open dialog: $(xwininfo -root -children)"
        saved=$RESULTS/saved-$n.png
        key ctrl+a BackSpace
        xdotool type --delay 20 "$saved"
        key Return
        WAIT_SECONDS=5 wait_for test -s "$saved" || fail "$name: the confirmed save wrote no $saved"
        size=$(identify -format '%wx%h' "$saved")
        [ "$size" = 400x300 ] || fail "$name: the saved picture is $size, not the 400x300 selected"
        WAIT_SECONDS=5 wait_for dialog_gone || fail "$name: the save dialog stayed"
        sleep 0.5
        no_overlay || fail "$name: an overlay came back after the save: $(xwininfo -root -children)"
        echo "$name: the confirmed save wrote $size"
    fi
    no_alert || fail "$name: an alert is up"
    xdotool windowactivate --sync "$front"
    # At once, over the monitors there are now.
    "$korvani" >>"$RESULTS/relaunch.log" 2>&1 || fail "$name: the next start failed"
    WAIT_SECONDS=10 wait_for overlays_over "${to[@]}" ||
        fail "$name: the next capture is not one overlay over each monitor: $(xwininfo -root -children)"
    key Escape
    WAIT_SECONDS=5 wait_for no_overlay || fail "$name: Escape did not end the next capture"
    echo "$name: the capture ended; the next covered $after"
done <<'CASES'
overlays L:1600x1080+0+0,R:1600x1080+1600+0 L:1600x1080+0+0
overlays L:1600x1080+0+0,R:1600x1080+1600+0 R:1600x1080+1600+0
overlays L:1600x1080+0+0 L:1600x1080+0+0,R:1600x1080+1600+0
overlays R:1600x1080+1600+0,L:1600x1080+0+0 R:1600x1080+1600+0,L:1200x900+0+0
dialog L:1600x1080+0+0,R:1600x1080+1600+0 R:1600x1080+1600+0
dialog L:1600x1080+0+0 L:1600x1080+0+0,R:1600x1080+1600+0
CASES
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani ended"
