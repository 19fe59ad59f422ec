#!/usr/bin/env bash
# Runs one desktop test on a desktop of its own: Xvfb with one wide screen split
# into monitors, openbox as the window manager and trayer as the system tray.
#
#   harness.sh TEST.sh
#
# The test is sourced in a subshell with DISPLAY set and these helpers defined:
#   fail MESSAGE            print the reason and end the test with status 1
#   start_bg NAME CMD...    run CMD in the background, output in $RESULTS/NAME.log;
#                           sets BG_PID; the harness ends it on exit
#   stop_bg PID             end one background process now
#   wait_for CMD... ; wait_for_line FILE TEXT [SECONDS]   poll until true
#   wait_for_window NAME    until a window with that name is mapped (prints its id)
#   key COMBO...            xdotool key (XTest)
#   clip_read TARGET FILE   the clipboard's TARGET (image/png, text/plain) into FILE
#   screenshot NAME         $RESULTS/NAME.png of the whole root window
#   set_monitors MONITOR...  replace the monitors, each NAME:WxH+X+Y
#   skip REASON             say in one line why the test cannot run here and end it
#                           with status 77, which CTest counts as skipped
# and $RESULTS (the test's own results folder, kept after the run), $KORVANI_BUILD,
# and HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR in a fresh private folder.
# Settings (environment, all optional):
#   KORVANI_SCREEN=3200x1080                 the X screen
#   KORVANI_MONITORS="L:1600x1080+0+0 R:1600x1080+1600+0"
#   KORVANI_WM=openbox|none   KORVANI_TRAY=1|0   KORVANI_XVFB_ARGS="..."
#   QT_SCREEN_SCALE_FACTORS is passed through to the programs under test.
# A test may fix its own settings with lines of the form
#   # harness: KORVANI_WM=none
# Every process the harness started is ended when the test ends, pass or fail.
# The helpers it shares with the sway harness are in tests/harness_common.sh.
# shellcheck source=../harness_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../harness_common.sh" "$1" desktop-results
SKIP_STATUS=77  # read by run_test

skip() {
    echo "SKIP ($test_name): $*"
    exit 77
}

wait_for_window() {
    WAIT_SECONDS=${2:-10} wait_for xdotool search --onlyvisible --name "$1" || return 1
    xdotool search --onlyvisible --name "$1" | head -1
}

key() { xdotool key --clearmodifiers "$@"; }

clip_read() { xclip -o -selection clipboard -t "$1" >"$2"; }

screenshot() { import -window root "$RESULTS/$1.png"; }

set_monitors() {
    local existing monitor name geometry w h x y output
    existing=$(xrandr --listmonitors | awk 'NR > 1 { print $2 }' | tr -d '+*')
    for name in $existing; do xrandr --delmonitor "$name" >/dev/null 2>&1; done
    # The first monitor takes the X screen's one output, which retires the
    # automatic monitor that would otherwise cover the whole screen.
    output=$(xrandr --listmonitors | awk 'NR == 2 { print $NF }')
    [ -z "$output" ] && output=screen
    for monitor in "$@"; do
        name=${monitor%%:*}
        geometry=${monitor#*:}
        IFS='x+' read -r w h x y <<<"$geometry"
        # Physical sizes at about 96 dpi keep Qt's own scale at 1.
        xrandr --setmonitor "$name" "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+$x+$y" "$output" >/dev/null ||
            fail "xrandr could not add monitor $monitor"
        output=none
    done
}

apply_test_settings

# Debian packages: xvfb, x11-xserver-utils, x11-utils, xdotool, xclip, imagemagick.
for tool in Xvfb xrandr xdpyinfo xprop xwininfo xdotool xclip import compare; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

screen_size=${KORVANI_SCREEN:-3200x1080}
# Xvfb picks a free display itself and tells us which; guessing races with other runs.
# -noreset: without it Xvfb resets, and forgets the monitors, when its last client leaves.
# shellcheck disable=SC2086
start_bg xvfb sh -c "exec Xvfb -displayfd 3 -screen 0 ${screen_size}x24 -noreset -nolisten tcp ${KORVANI_XVFB_ARGS:-} 3>\"$RESULTS/display\""
XVFB_PID=$BG_PID
WAIT_SECONDS=10 wait_for test -s "$RESULTS/display" || fail "Xvfb did not start: $(cat "$RESULTS/xvfb.log")"
DISPLAY=":$(head -1 "$RESULTS/display")"
export DISPLAY
WAIT_SECONDS=10 wait_for xdpyinfo || fail "Xvfb does not answer on $DISPLAY: $(cat "$RESULTS/xvfb.log")"

# Programs under test get their own home, settings and runtime folder.
PRIVATE_HOME=$(mktemp -d /tmp/korvani-desktop.XXXXXX)
export HOME=$PRIVATE_HOME XDG_CONFIG_HOME=$PRIVATE_HOME/config XDG_RUNTIME_DIR=$PRIVATE_HOME/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1

# shellcheck disable=SC2086
set_monitors ${KORVANI_MONITORS:-L:1600x1080+0+0 R:1600x1080+1600+0}

if [ "${KORVANI_WM:-openbox}" = openbox ]; then
    command -v openbox >/dev/null || fail "openbox is not installed"
    start_bg openbox openbox --sm-disable
    WAIT_SECONDS=10 wait_for xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"
    # xprop prints "not found" with status 0 until the property exists.
    WAIT_SECONDS=10 wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
        fail "openbox did not take over the screen"
fi
if [ "${KORVANI_TRAY:-1}" = 1 ]; then
    command -v trayer >/dev/null || fail "trayer is not installed"
    start_bg trayer trayer --edge top --align right --widthtype request --height 24 --SetDockType true
    WAIT_SECONDS=10 wait_for sh -c "xprop -root | grep -q '_NET_SYSTEM_TRAY\|_NET_CLIENT_LIST'" || true
fi

echo "desktop: DISPLAY=$DISPLAY screen=$screen_size monitors: $(xrandr --listmonitors | tail -n +2 | awk '{print $2 $3}' | tr '\n' ' ')"
run_test "$@"
