# shellcheck shell=bash
# Outputs that come and go during a capture, as a user unplugs or plugs a monitor:
# the capture ends with no overlay left, at most an alert saying the displays
# changed, korvani keeps running, and the shortcut pressed at once opens a capture
# over the outputs there are then. sway's headless outputs cannot be unplugged, so
# korvani runs on a second sway nested in the harness's one, whose outputs are
# windows of the outer sway: closing such a window unplugs that output, its
# wl_output global going away as a monitor's does. And the compositor going away at
# those moments: korvani exits by itself, not by a signal, and a picture it stored
# before is intact. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || skip "gir1.2-atspi-2.0 is missing"
cp "$(dirname "${BASH_SOURCE[0]}")/../gnome/alert_text.py" "$PRIVATE_HOME/bin/"
chown "$WL_USER:" "$PRIVATE_HOME/bin/alert_text.py"
start_bg a11y /usr/libexec/at-spi-bus-launcher
WAIT_SECONDS=10 wait_for bus_has org.a11y.Bus || fail "the accessibility bus did not start: $(cat "$RESULTS/a11y.log")"
alert_text() { as_user timeout 10 /usr/bin/python3 "$PRIVATE_HOME/bin/alert_text.py" "$KORVANI_PID" 2>/dev/null; }

OUTER_SWAYSOCK=$SWAYSOCK
OUTER_DISPLAY=$WAYLAND_DISPLAY
outer_cmd() { SWAYSOCK=$OUTER_SWAYSOCK sway_cmd "$@"; }
# Floating, the outer windows keep the sizes the nested outputs ask for.
outer_cmd 'for_window [app_id="^wlroots$"] floating enable' >/dev/null
cat >"$PRIVATE_HOME/nested.conf" <<'CONF'
output WL-1 mode 1920x1080 position 0 0 scale 2 bg #2d5f8a solid_color
output WL-2 mode 1280x720 position 960 0 scale 1 bg #8a5f2d solid_color
xwayland disable
mouse_warping none
focus_follows_mouse no
default_border none
CONF
chown "$WL_USER:" "$PRIVATE_HOME/nested.conf"

# A fresh nested sway with WL-1 (960x540 at scale 2) and WL-2 (1280x720 at scale 1)
# side by side; SWAYSOCK and WAYLAND_DISPLAY name it from here on.
start_nested() {
    local before
    export SWAYSOCK=$OUTER_SWAYSOCK WAYLAND_DISPLAY=$OUTER_DISPLAY
    before=$(ls "$XDG_RUNTIME_DIR")
    start_bg "nested-sway-$1" env WLR_BACKENDS=wayland WLR_RENDERER=pixman WLR_WL_OUTPUTS=2 \
        sway -c "$PRIVATE_HOME/nested.conf"
    NESTED_PID=$BG_PID
    new_socket() { comm -13 <(echo "$before") <(ls "$XDG_RUNTIME_DIR") | grep -E "$1" | head -1; }
    nested_up() { [ -n "$(new_socket '^sway-ipc\.')" ] && [ -n "$(new_socket '^wayland-[0-9]+$')" ]; }
    WAIT_SECONDS=10 wait_for nested_up || fail "the nested sway did not start: $(tail -3 "$RESULTS/nested-sway-$1.log")"
    export SWAYSOCK=$XDG_RUNTIME_DIR/$(new_socket '^sway-ipc\.') WAYLAND_DISPLAY=$(new_socket '^wayland-[0-9]+$')
    two_outputs() { [ "$(active_outputs | tr '\n' ' ')" = "WL-1 0 0 960 540 WL-2 960 0 1280 720 " ]; }
    WAIT_SECONDS=10 wait_for two_outputs || fail "the nested sway's outputs are not as configured: $(active_outputs)"
}

# Unplugs OUTPUT of the nested sway: its window in the outer sway closes.
unplug() { outer_cmd "[app_id=\"^wlroots\$\" title=\" - $1\$\"] kill" >/dev/null; }
has_output() { active_outputs | grep -q "^$1 "; }

# Each case: the capture route; the phase of the capture when the output changes:
# the overlays up; the pictures being taken (the nested sway stopped until the change
# is made); or the save dialog open over a selected window; the change (an output
# unplugged or plugged, or the compositor killed); the output it unplugs. The
# pointer, and with it the keyboard's overlay and the dialog, is on WL-1.
a_window() { [ -n "$(korvani_windows)" ]; }
no_window() { [ -z "$(korvani_windows)" ]; }
n=0
while read -r route phase change output; do
    n=$((n + 1))
    name="$route, $phase: $change $output"
    start_nested "$n"
    start_korvani KORVANI_CAPTURE_ROUTE="$route" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    if [ "$phase" = dialog ] || [ "$change" = gone ]; then
        # A click takes it as the selection.
        start_bg "window-$n" env QT_QPA_PLATFORM=wayland QT_WAYLAND_DISABLE_WINDOWDECORATION=1 \
            "$BIN/test_window" korvani-test-a korvani-test-a 1 400 300
        wait_for_line "$RESULTS/window-$n.log" painted || fail "$name: the window did not paint"
        sleep 0.3
    fi
    pointer_to 480 270
    if [ "$change" = gone ]; then
        # A picture stored first must be whole after the compositor has gone.
        relaunch "$name: store"
        click
        sleep 0.3
        key -M ctrl -M shift c -m shift -m ctrl
        WAIT_SECONDS=5 wait_for overlays_gone || fail "$name: Ctrl+Shift+C did not end the capture: $(views)"
        clip_read text/plain "$RESULTS/stored-$n.txt" || fail "$name: the clipboard holds no text"
        stored=$(cat "$RESULTS/stored-$n.txt")
        [ -f "$stored" ] || fail "$name: no picture at \"$stored\""
        before=$(md5sum <"$stored")
    fi
    case $phase in
    overlays) relaunch "$name" ;;
    freezing)
        kill -STOP "$NESTED_PID"
        as_user "$KORVANI_BIN" >>"$RESULTS/relaunch.log" 2>&1 || { kill -CONT "$NESTED_PID"; fail "$name: the second korvani exited with $?"; }
        sleep 0.5
        ;;
    dialog)
        relaunch "$name"
        sleep 0.3
        click
        sleep 0.3
        key -M ctrl s -m ctrl
        WAIT_SECONDS=10 wait_for a_window || fail "$name: Ctrl+S opened no dialog: $(views)"
        sleep 0.5
        ;;
    esac
    case $change in
    unplug)
        unplug "$output"
        [ "$phase" = freezing ] && kill -CONT "$NESTED_PID"
        gone() { ! has_output "$1"; }
        WAIT_SECONDS=5 wait_for gone "$output" || fail "$name: the output stayed: $(active_outputs)"
        ;;
    plug)
        [ "$phase" = freezing ] && kill -CONT "$NESTED_PID"
        sway_cmd create_output >/dev/null || fail "$name: the nested sway did not add an output"
        WAIT_SECONDS=5 wait_for has_output WL-3 || fail "$name: no output came: $(active_outputs)"
        ;;
    gone)
        { kill -9 "$NESTED_PID" && wait "$NESTED_PID"; } 2>/dev/null
        # What it leaves would be taken for the next nested sway's.
        rm -f "$SWAYSOCK" "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY.lock"
        WAIT_SECONDS=10 wait_for ended "$KORVANI_PID" || fail "$name: korvani still runs 10 s after the compositor went away"
        wait "$KORVANI_PID"
        status=$?
        [ "$status" -lt 128 ] || fail "$name: korvani ended by signal $((status - 128)): $(tail -5 "$KORVANI_LOG")"
        ! grep -qiE 'segmentation|abort|core dumped|terminate called' "$KORVANI_LOG" || fail "$name: korvani crashed: $(tail -5 "$KORVANI_LOG")"
        [ "$(md5sum <"$stored")" = "$before" ] && identify "$stored" >/dev/null 2>&1 ||
            fail "$name: the stored picture $stored changed"
        echo "$name: korvani exited with $status ($(tail -1 "$KORVANI_LOG")); $stored intact"
        continue
        ;;
    esac
    sleep 1
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$name: the capture did not end: $(views)"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$name: korvani ended: $(tail -5 "$KORVANI_LOG")"
    if [ "$phase" = dialog ]; then
        # The dialog runs to its end: the picture is written, and no overlay comes back.
        a_window || fail "$name: the save dialog went away with the output"
        saved=$HOME/saved-$n.png
        key -M ctrl a -m ctrl -k BackSpace
        key "$saved"
        key -k Return
        WAIT_SECONDS=5 wait_for test -s "$saved" || fail "$name: the confirmed save wrote no $saved: $(views)"
        identify "$saved" >/dev/null 2>&1 || fail "$name: $saved is no picture"
        WAIT_SECONDS=5 wait_for no_window || fail "$name: a window of korvani stayed after the save: $(views)"
        sleep 0.5
        overlays_gone || fail "$name: an overlay came back after the save: $(views)"
        echo "$name: the capture ended; the confirmed save wrote $(identify -format '%wx%h' "$saved")"
    elif a_window; then
        text=$(alert_text)
        grep -qF "显示器状态已改变，请重新截图。" <<<"$text" ||
            fail "$name: a window of korvani is up that is no alert of the change: $(korvani_windows) $text"
        screenshot "alert-$n" "$(active_outputs | awk 'NR == 1 { print $1 }')"
        echo "$name: alert: $(tr '\n' ' ' <<<"$text")"
        key -k Return
        WAIT_SECONDS=5 wait_for no_window || fail "$name: Return did not close the alert: $(views)"
    fi
    # At once, over the outputs there are now.
    relaunch "$name: the next capture"
    key -k Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$name: Escape did not end the next capture: $(views)"
    ! grep -qiE 'segmentation|abort|core dumped' "$KORVANI_LOG" || fail "$name: korvani crashed: $(tail -5 "$KORVANI_LOG")"
    echo "$name: the next capture covered $(active_outputs | awk '{ print $1 }' | tr '\n' ' ')"
    stop_bg "$KORVANI_PID"
    stop_bg "$NESTED_PID"
done <<'CASES'
screencopy overlays unplug WL-2
screencopy overlays unplug WL-1
grim overlays unplug WL-2
screencopy overlays plug -
screencopy freezing unplug WL-2
grim freezing unplug WL-1
screencopy freezing plug -
screencopy dialog unplug WL-1
screencopy dialog plug -
screencopy overlays gone -
grim freezing gone -
screencopy freezing gone -
screencopy dialog gone -
CASES
