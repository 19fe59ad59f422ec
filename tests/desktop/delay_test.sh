# shellcheck shell=bash
# The delayed capture: korvani --capture --delay handed to the resident (and starting
# one), the tray menu's "3 秒后截图", the seconds on the tray icon, and the shortcut and
# "取消延时截图" cancelling it; a bad delay is a usage error.
# Sourced by harness.sh (monitors L and R of 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert

xsetroot -solid '#305030'
start_korvani

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# The tray icon as it is drawn now, as $RESULTS/NAME.png.
icon_picture() {  # NAME
    local icon x y w h
    icon=$(tray_icon)
    [ -n "$icon" ] || fail "$1: korvani's tray icon is not in the tray"
    x=$(xwininfo -id "$icon" | awk '/Absolute upper-left X/ { print $NF }')
    y=$(xwininfo -id "$icon" | awk '/Absolute upper-left Y/ { print $NF }')
    w=$(xwininfo -id "$icon" | awk '/Width:/ { print $NF }')
    h=$(xwininfo -id "$icon" | awk '/Height:/ { print $NF }')
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$RESULTS/$1.png"
}
same_icon() { [ "$(compare -metric AE "$RESULTS/$1.png" "$RESULTS/$2.png" null: 2>&1)" = 0 ]; }
# Most of the icon is the countdown's red.
red_icon() {
    [ "$("$convert" "$RESULTS/$1.png" -fuzz 20% -fill white -opaque '#E53B2E' -fill black +opaque white \
        -format '%[fx:mean>0.4?1:0]' info:)" = 1 ]
}
menu_keys() {  # KEYS...
    xdotool mousemove --window "$(tray_icon)" 10 10 click 1
    sleep 0.6
    key "$@"
}
# Waits for the overlays from T0 (ms) and checks they came after SECONDS, not much later.
overlays_after() {  # T0 SECONDS WHAT
    WAIT_SECONDS=$(($2 + 5)) wait_for overlays_shown || fail "$3: no capture after the delay: $(tail -5 "$KORVANI_LOG")"
    local elapsed=$(($(now_ms) - $1))
    echo "$3: overlays after $elapsed ms"
    [ "$elapsed" -ge $(($2 * 1000)) ] || fail "$3: the capture came after $elapsed ms, before $2 s"
    [ "$elapsed" -le $(($2 * 1000 + 1500)) ] || fail "$3: the capture came $elapsed ms after the request"
}

sleep 0.5
icon_picture icon-idle

# ---- handed to the resident: the icon counts, the freeze comes on time -----------------
t0=$(now_ms)
"$korvani" --capture --delay 3 >"$RESULTS/delay.log" 2>&1 || fail "korvani --capture --delay 3 exited with $?: $(cat "$RESULTS/delay.log")"
sleep 0.5
overlays_gone || fail "the capture came at once, not after the delay"
icon_picture icon-3
red_icon icon-3 || fail "the tray icon does not show the countdown (icon-3.png)"
sleep 1
icon_picture icon-2
same_icon icon-3 icon-2 && fail "the tray icon did not count down (icon-3.png, icon-2.png)"
overlays_after "$t0" 3 "--delay 3"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the delayed capture"
# (Not while the overlays cover the tray with the frozen picture.)
icon_picture icon-after
same_icon icon-idle icon-after || fail "the tray icon did not come back after the countdown (icon-after.png)"

# ---- the shortcut cancels ---------------------------------------------------------------
"$korvani" --capture --delay=3 >>"$RESULTS/delay.log" 2>&1 || fail "korvani --capture --delay=3 exited with $?"
sleep 1
key ctrl+shift+a
sleep 3.5
overlays_gone || fail "the shortcut did not cancel the countdown"
icon_picture icon-cancelled
same_icon icon-idle icon-cancelled || fail "the tray icon kept the countdown after the shortcut cancelled it"

# ---- the menu's "3 秒后截图" (fourth from the bottom: quit, restore, 10 s, 3 s) ---------
menu_keys Up Up Up Up Return
t0=$(now_ms)
sleep 0.5
overlays_gone || fail "3 秒后截图 captured at once"
overlays_after "$t0" 3 "3 秒后截图"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture of 3 秒后截图"

# ---- the menu's "取消延时截图", shown only while a countdown runs -----------------------
"$korvani" --capture --delay 4 >>"$RESULTS/delay.log" 2>&1 || fail "korvani --capture --delay 4 exited with $?"
menu_keys Up Up Up Return
sleep 5
overlays_gone || fail "取消延时截图 did not cancel the countdown"
icon_picture icon-menu-cancelled
same_icon icon-idle icon-menu-cancelled || fail "the tray icon kept the countdown after 取消延时截图"

# ---- a bad delay is refused and changes nothing ------------------------------------------
for bad in 0 61 abc 2.5; do
    status=0
    "$korvani" --capture --delay "$bad" >"$RESULTS/bad-delay.out" 2>"$RESULTS/bad-delay.err" || status=$?
    [ "$status" = 2 ] || fail "--delay $bad exited with $status, not 2"
    grep -q "^korvani: --delay takes a whole number of seconds from 1 to 60, not '$bad'" "$RESULTS/bad-delay.err" ||
        fail "--delay $bad: $(cat "$RESULTS/bad-delay.err")"
done
sleep 1
overlays_gone || fail "a refused delay started a capture"

# ---- with no korvani running, the start itself waits -----------------------------------
kill -TERM "$KORVANI_PID"
WAIT_SECONDS=5 wait_for ended "$KORVANI_PID" || fail "korvani did not quit on SIGTERM"
t0=$(now_ms)
start_bg delayed-start "$korvani" --capture --delay 2
KORVANI_PID=$BG_PID
KORVANI_LOG=$RESULTS/delayed-start.log
overlays_after "$t0" 2 "a first start with --delay 2"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture of the first start"
