# shellcheck shell=bash
# Captures across screen changes, as the program lives through them: monitors that
# come and go under new names leave no shared memory behind, the grab memory goes
# back after an idle time and the next capture still shows the screen as it is, and
# a screen shrunk under its monitors still captures what is on it. Sourced by
# harness.sh (monitors L and R of 1600x1080 side by side, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
pixels=$(dirname "${BASH_SOURCE[0]}")/overlay_pixels.py

# Shared memory segments the program has attached (its grabs and Qt's window buffers).
segments() { grep -c SYSV "/proc/$KORVANI_PID/maps"; }
resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$KORVANI_PID/status"; }

# RUN: a capture of the screen as it is, nothing under the pointer: every pixel of the
# root dimmed except the hint labels near the monitors' bottom-left corners and the
# loupe beside the pointer (loupe_test.sh checks what it shows).
check_all_dimmed() {
    local run=$1 height
    xdotool mousemove 800 300
    sleep 0.3
    screenshot "$run-before"
    relaunch "$run"
    sleep 0.5  # the first paint
    screenshot "$run-after"
    height=$(identify -format %h "$RESULTS/$run-before.png")
    python3 "$pixels" "$RESULTS/$run-before.png" "$RESULTS/$run-after.png" --hole 0,0,0,0 --margin 0 \
        --skip "0,$((height - 60)),500,60" --skip "1600,$((height - 60)),500,60" --skip 818,318,160,245 \
        >"$RESULTS/$run-pixels.txt" ||
        fail "$run: the overlays do not show the screen dimmed ($run-before.png, $run-after.png):
$(cat "$RESULTS/$run-pixels.txt")"
    key Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Escape did not end the capture"
}

no_alert() { ! xdotool search --name '无法完成截图' >/dev/null 2>&1; }

# Shrinks the X screen; xrandr answers with an error about the output, which does
# not fit any more, even though the screen took the new size.
shrink_screen() {
    xrandr --fb "$1" >/dev/null 2>&1
    xdpyinfo | grep -q "dimensions: *$1 pixels" || fail "xrandr could not shrink the screen to $1"
    sleep 0.5
}

xsetroot -solid '#c08040'
start_korvani
before_any=$(segments)

# ---- new monitor names, twice each of two sizes ---------------------------------
round() {
    local i=$1 w=$2
    set_monitors "A$i:${w}x1080+0+0" "B$i:${w}x1080+$w+0"
    sleep 0.5
    "$korvani" >>"$RESULTS/relaunch.log" 2>&1 || fail "round $i: the second start failed"
    shown() { [ -n "$(overlays_on "${w}x1080+0+0")" ] && [ -n "$(overlays_on "${w}x1080+$w+0")" ]; }
    gone() { [ -z "$(overlays_on "${w}x1080+0+0")" ] && [ -z "$(overlays_on "${w}x1080+$w+0")" ]; }
    WAIT_SECONDS=10 wait_for shown || fail "round $i: no overlays on monitors A$i and B$i"
    sleep 0.3
    key Escape
    WAIT_SECONDS=5 wait_for gone || fail "round $i: Escape did not end the capture"
    sleep 0.3
}
round 1 1600
round 2 1500
after_two=$(segments)
rss_two=$(resident_kb)
for i in 3 4 5 6 7 8 9 10; do round "$i" $((i % 2 ? 1600 : 1500)); done
after_ten=$(segments)
rss_ten=$(resident_kb)
echo "shared segments: $before_any before, $after_two after 2 rounds, $after_ten after 10; resident $rss_two -> $rss_ten kB"
[ "$after_ten" -le "$after_two" ] ||
    fail "shared memory grows with new monitor names: $after_two segments after 2 rounds, $after_ten after 10"
[ "$rss_ten" -le $((rss_two + 40000)) ] ||
    fail "resident memory grows with new monitor names: $rss_two kB after 2 rounds, $rss_ten kB after 10"

# ---- idle: the capture memory goes back, and the next capture is right ------------
set_monitors L:1600x1080+0+0 R:1600x1080+1600+0
sleep 0.5
check_all_dimmed warm
released() { [ "$(segments)" -le "$before_any" ]; }
WAIT_SECONDS=45 wait_for released ||
    fail "the capture's shared memory was not released after 45 s idle: $(segments) segments, $before_any at start"
echo "after the idle time: $(segments) segments, resident $(resident_kb) kB"
xsetroot -solid '#3070a0'  # a different screen than the one grabbed last
check_all_dimmed after-idle

# ---- a screen shrunk under its monitors -----------------------------------------
shrink_screen 3000x1000
xsetroot -solid '#c08040'
check_all_dimmed shrunk
no_alert || fail "the capture of a shrunk screen showed an alert"

# A region at the bottom edge of monitor L, copied: the picture as it is on the screen.
relaunch "copy on the shrunk screen"
xdotool mousemove 100 900 mousedown 1 mousemove 400 950 mousemove 700 999 mouseup 1
sleep 0.3
key ctrl+c
WAIT_SECONDS=5 wait_for overlays_gone || fail "the copy on the shrunk screen did not end the capture"
clip_read image/png "$RESULTS/shrunk-copy.png" || fail "no PNG on the clipboard after the copy"
size=$(identify -format '%wx%h' "$RESULTS/shrunk-copy.png")
[ "$size" = 600x99 ] || fail "the copied region is $size, not 600x99"
colours=$(convert "$RESULTS/shrunk-copy.png" -format %c histogram:info:- | sed 's/^ *//')
echo "$colours" | grep -qi '#C08040' && [ "$(echo "$colours" | wc -l)" = 1 ] ||
    fail "the copied region is not the screen's colour: $colours"

# Monitor R wholly off a screen of 1500x1000: the capture goes on with L.
shrink_screen 1500x1000
"$korvani" >>"$RESULTS/relaunch.log" 2>&1 || fail "the second start failed with R off the screen"
left_shown() { [ -n "$(overlays_on 1600x1080+0+0)" ]; }
WAIT_SECONDS=10 wait_for left_shown || fail "no overlay over monitor L with R off the screen:
$(xwininfo -root -children)"
no_alert || fail "the capture with monitor R off the screen showed an alert"
[ -z "$(overlays_on 1600x1080+1600+0)" ] || fail "monitor R, wholly off the screen, got an overlay"
key Escape
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani ended"
stop_bg "$KORVANI_PID"
