# shellcheck shell=bash
# The program's tray item and global shortcut: Ctrl+Shift+A starts a capture; while
# another client holds the combination the tooltip says so and the program takes it
# over once it is free; the tray menu starts a capture and quits. Sourced by
# harness.sh (monitors L and R of 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
probe=$KORVANI_BUILD/tests/desktop/services_probe
[ -x "$probe" ] || fail "services_probe is not built in $KORVANI_BUILD"
convert=/usr/bin/convert
xsetroot -solid '#406080'

# The geometry of a korvani top-level window that is not listed in the file BEFORE
# (an earlier `xwininfo -root -children`) and is more than WIDTH and HEIGHT pixels in
# size; false when there is none.
new_window() {  # BEFORE WIDTH HEIGHT
    xwininfo -root -children | grep -F '("korvani" "org.korvani.Korvani")' | grep -vxFf "$1" |
        awk -v w="$2" -v h="$3" '{ split($5, g, "[x+]"); if (g[1] > w && g[2] > h) { print $5; found = 1; exit } }
                                 END { exit !found }'
}

# Hovers the tray icon until its tooltip shows, screenshots the screen as NAME.png and
# crops the tooltip to NAME-tip.png.
tooltip() {
    local name=$1 icon geometry before=$RESULTS/$1-windows-before.txt
    icon=$(tray_icon)
    [ -n "$icon" ] || fail "$name: korvani's tray icon is not in the tray"
    xwininfo -root -children >"$before"
    xdotool mousemove 800 500 sleep 0.2 mousemove --window "$icon" 8 8 sleep 0.2 mousemove --window "$icon" 10 10
    # The tooltip is a window of its own, wider than the icon.
    WAIT_SECONDS=5 wait_for new_window "$before" 40 0 || fail "$name: hovering the tray icon showed no tooltip"
    sleep 0.3
    geometry=$(new_window "$before" 40 0)
    screenshot "$name"
    "$convert" "$RESULTS/$name.png" -crop "$geometry" +repage "$RESULTS/$name-tip.png"
    # Text on it: far more than one colour.
    [ "$(identify -format %k "$RESULTS/$name-tip.png")" -gt 8 ] || fail "$name: the tooltip shows no text ($name-tip.png)"
    xdotool mousemove 800 500
}

# Clicks the first or the last entry of the tray menu.
tray_menu() {  # first|last
    local which=$1 icon x y w h before=$RESULTS/menu-windows-before.txt
    icon=$(tray_icon)
    xwininfo -root -children >"$before"
    xdotool mousemove --window "$icon" 10 10 click 1
    WAIT_SECONDS=5 wait_for new_window "$before" 40 30 || fail "clicking the tray icon opened no menu"
    sleep 0.3
    IFS='x+' read -r w h x y <<<"$(new_window "$before" 40 30)"
    screenshot "menu-$which"
    # The entries are about 22 pixels high, the separator lies between them.
    if [ "$which" = first ]; then
        xdotool mousemove $((x + w / 3)) $((y + 10)) sleep 0.2
    else
        xdotool mousemove $((x + w / 3)) $((y + h - 10)) sleep 0.2
    fi
    # Taken before the click, so the time from it to what follows is never less
    # than the time from the program's choice of the entry.
    MENU_CLICKED=$(date +%s%N)
    xdotool click 1
}

# ---- the free combination -------------------------------------------------------
start_korvani
key ctrl+shift+a
WAIT_SECONDS=5 wait_for overlays_shown || fail "Ctrl+Shift+A did not open the overlays"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture"
tooltip registered
stop_bg "$KORVANI_PID"

# ---- held by another client at start --------------------------------------------
start_bg holder "$probe" hotkey hold
holder=$BG_PID
wait_for_line "$RESULTS/holder.log" registered || fail "the probe could not grab Ctrl+Shift+A"
start_korvani
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani did not keep running with the combination taken"
key ctrl+shift+a
wait_for_line "$RESULTS/holder.log" "pressed Ctrl+Shift+A" || fail "the key press did not reach the client holding it"
sleep 0.5
overlays_gone || fail "Ctrl+Shift+A started a capture while another client held it"
tooltip taken
# Look at taken-tip.png: it reads "Ctrl+Shift+A 已被占用，释放后将自动启用".
[ "$(compare -metric AE "$RESULTS/taken-tip.png" "$RESULTS/registered-tip.png" null: 2>&1)" != 0 ] ||
    fail "the tooltip with the combination taken looks like the one with it registered"

# The next retry, at most 2.4 seconds on, takes the combination over.
stop_bg "$holder"
sleep 3
key ctrl+shift+a
WAIT_SECONDS=5 wait_for overlays_shown || fail "Ctrl+Shift+A did not start a capture once the other client let it go"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture"
tooltip retaken
[ "$(compare -metric AE "$RESULTS/retaken-tip.png" "$RESULTS/registered-tip.png" null: 2>&1)" = 0 ] ||
    fail "once registered after the retry, the tooltip differs from the one registered at start (retaken-tip.png)"

# ---- the tray menu ----------------------------------------------------------------
tray_menu first
WAIT_SECONDS=5 wait_for overlays_shown || fail "the menu's first entry did not start a capture"
elapsed=$((($(date +%s%N) - MENU_CLICKED) / 1000000))
echo "capture from the menu shown after ${elapsed} ms"
# A lower bound only: the start is deferred by 150 ms after the choice.
[ "$elapsed" -ge 150 ] || fail "the capture from the menu came after ${elapsed} ms, before the 150 ms delay"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture from the menu"

tray_menu last
WAIT_SECONDS=5 wait_for ended "$KORVANI_PID" || fail "the menu's last entry did not quit korvani"
wait "$KORVANI_PID"
status=$?
[ "$status" = 0 ] || fail "korvani quit with status $status"
start_bg grabber "$probe" hotkey
wait_for_line "$RESULTS/grabber.log" registered || fail "after korvani quit, Ctrl+Shift+A could not be grabbed: $(cat "$RESULTS/grabber.log")"
