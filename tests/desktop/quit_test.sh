# shellcheck shell=bash
# What was copied outlives the program when a clipboard manager runs: however korvani
# is ended in an orderly way (the tray menu's quit, SIGTERM, Ctrl+C, a closed
# terminal), it hands the copied PNG to the manager, which then serves it. Sourced
# by harness.sh (monitors L and R of 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
manager=$KORVANI_BUILD/tests/desktop/clipboard_manager
[ -x "$manager" ] || fail "clipboard_manager is not built in $KORVANI_BUILD"
convert=/usr/bin/convert
xsetroot -solid '#503040'

"$convert" -size 240x160 gradient:teal-yellow "$RESULTS/picture.png"
start_bg picture /usr/bin/display -title quit-picture -geometry +400+300 "$RESULTS/picture.png"
picture_id=$(wait_for_window quit-picture) || fail "the test picture did not appear"
sleep 0.5
read -r px py pw ph <<<"$(outer_frame "$picture_id")"

kept=$RESULTS/kept.png
start_bg manager "$manager" "$kept"
wait_for_line "$RESULTS/manager.log" ready 5 || fail "the clipboard manager did not start: $(cat "$RESULTS/manager.log")"

# Clicks the last entry of the tray menu ("退出Korvani").
quit_from_menu() {
    local icon before=$RESULTS/menu-windows-before.txt w h x y
    icon=$(tray_icon)
    [ -n "$icon" ] || fail "menu: korvani's tray icon is not in the tray"
    xwininfo -root -children >"$before"
    xdotool mousemove --window "$icon" 10 10 click 1
    menu() {
        xwininfo -root -children | grep -F '"korvani": ("korvani"' | grep -vxFf "$before" |
            awk '{ split($5, g, "[x+]"); if (g[1] > 40 && g[2] > 30) { print $5; found = 1; exit } } END { exit !found }'
    }
    WAIT_SECONDS=5 wait_for menu || fail "menu: clicking the tray icon opened no menu"
    sleep 0.3
    IFS='x+' read -r w h x y <<<"$(menu)"
    xdotool mousemove $((x + w / 3)) $((y + h - 10)) sleep 0.2 click 1
}

saved_at_least() { [ "$(grep -c '^saved' "$RESULTS/manager.log")" -ge "$1" ]; }
runs=0
for how in menu TERM INT HUP; do
    runs=$((runs + 1))
    rm -f "$kept"
    if [ "$how" = INT ]; then
        # Started in the background, a script's children ignore SIGINT, and korvani
        # keeps a signal it was started with ignored; a terminal's Ctrl+C reaches a
        # program that has it at its default.
        start_korvani python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])'
    else
        start_korvani
    fi
    xdotool mousemove $((px + pw / 2)) $((py + ph / 2))
    relaunch "$how"
    sleep 0.3
    xdotool click 1
    sleep 0.3
    key Return
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$how: the overlays stayed after the copy"
    clip_read image/png "$RESULTS/copied-$how.png" || fail "$how: the clipboard holds no image/png after the copy"
    [ "$(identify -format %wx%h "$RESULTS/copied-$how.png")" = "${pw}x${ph}" ] ||
        fail "$how: the copy is not the picture's window: $(identify "$RESULTS/copied-$how.png")"

    if [ "$how" = menu ]; then quit_from_menu; else kill -"$how" "$KORVANI_PID"; fi
    WAIT_SECONDS=10 wait_for ended "$KORVANI_PID" || fail "$how: korvani did not end"
    wait "$KORVANI_PID"
    status=$?
    [ "$status" = 0 ] || fail "$how: korvani ended with status $status: $(cat "$KORVANI_LOG")"
    grep -qi 'unable to receive an event from the clipboard manager' "$KORVANI_LOG" &&
        fail "$how: the hand-off to the manager timed out: $(cat "$KORVANI_LOG")"

    WAIT_SECONDS=5 wait_for saved_at_least "$runs" || fail "$how: the manager was never asked to save the clipboard"
    [ -f "$kept" ] || fail "$how: the manager was asked to save but got no image/png: $(cat "$RESULTS/manager.log")"
    cmp -s "$kept" "$RESULTS/copied-$how.png" || fail "$how: the manager keeps another picture than was copied"
    # And pasting still works, from the manager now.
    clip_read image/png "$RESULTS/pasted-$how.png" || fail "$how: nothing to paste after korvani ended"
    cmp -s "$RESULTS/pasted-$how.png" "$RESULTS/copied-$how.png" || fail "$how: the pasted picture is not the copied one"
    echo "$how: handed over $(wc -c <"$kept") bytes"
done
