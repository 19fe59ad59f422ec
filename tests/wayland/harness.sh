#!/usr/bin/env bash
# Runs one Wayland test on a compositor of its own: sway headless with two outputs,
# HEADLESS-1 of 3840x2160 pixels at scale 2 (1920x1080 logical, at 0,0) and
# HEADLESS-2 of 1920x1080 at scale 1 (at 1920,0), a private D-Bus session, and a
# virtual pointer and keyboard that stay on the seat for the whole run.
#
#   harness.sh TEST.sh
#
# sway refuses to run as root, so everything on the desktop runs as the system user
# korvani-wl (created once when missing) with a fresh home and runtime folder, both
# 0700. The test is sourced in a subshell as root, with the environment set for
# that session and these helpers defined:
#   fail MESSAGE            print the reason and end the test with status 1
#   as_user CMD...          run CMD as the desktop's user (in the foreground)
#   start_bg NAME CMD...    run CMD as the desktop's user in the background, output in
#                           $RESULTS/NAME.log; sets BG_PID; the harness ends it on exit
#   stop_bg PID             end one background process now
#   wait_for CMD... ; wait_for_line FILE TEXT [SECONDS]   poll until true
#   sway_cmd ARGS...        swaymsg as the user; sway_tree: get_tree as JSON
#   pointer_to X Y          the pointer to X,Y in layout coordinates (logical pixels)
#   press / release / click the left button
#   drag X0 Y0 X1 Y1        press at X0,Y0, move in steps to X1,Y1, release (through the
#                           virtual pointer: sway sends no motion during a press made
#                           with `seat cursor press`)
#   key ARGS...             wtype ARGS (for example: key -k Return; key -M ctrl c -m ctrl)
#   clip_read TYPE FILE     the clipboard's TYPE (image/png, text/plain) into FILE
#   screenshot NAME OUTPUT  $RESULTS/NAME.png: the output's pixels, by grim
#   open_window NAME SEED X Y W H   a test window (app id NAME) floating at X,Y, W x H
#                           logical pixels, painted; prints nothing
#   start_portal            PipeWire and xdg-desktop-portal with its wlr and gtk back ends
#                           (PORTAL_PID names xdg-desktop-portal itself)
# and $RESULTS (kept after the run, readable by the user), $KORVANI_BUILD, $BIN (where
# the user runs the built programs from), $WL_USER.
# KORVANI_SWAY_DEBUG=1 runs sway with its debug log (in $RESULTS/sway.log).
# A test that cannot have its compositor exits 77 through skip, which CTest counts
# as skipped.
# shellcheck source=../harness_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../harness_common.sh" "$1" wayland-results
WL_USER=korvani-wl
export WL_USER
SKIP_STATUS=77  # read by run_test

# The input of the virtual devices (descriptor 7) is closed once what was started
# has ended.
cleanup() {
    end_started
    exec 7>&- 2>/dev/null
    [ -n "${PRIVATE_HOME:-}" ] && rm -rf "$PRIVATE_HOME"
}

# One line, and CTest counts the test as skipped, never as passed.
skip() {
    echo "SKIP ($test_name): $*"
    exit 77
}

# The prefix that runs a command as the desktop's user; setpriv execs, so a process
# started through it keeps its id.
if [ "$(id -u)" -eq 0 ]; then
    AS_USER=(setpriv --reuid="$WL_USER" --regid="$WL_USER" --init-groups --)
else
    AS_USER=()
fi
as_user() { "${AS_USER[@]}" "$@"; }

sway_cmd() { as_user swaymsg "$@"; }
sway_tree() { as_user swaymsg -t get_tree -r; }

# `cursor set` alone only enters the surface beneath; the small move after it makes
# the client see a motion at the place.
pointer_to() {
    sway_cmd seat seat0 cursor set "$(($1 - 1))" "$2" >/dev/null && sway_cmd seat seat0 cursor move 1 0 >/dev/null
}
press() { sway_cmd seat seat0 cursor press button1 >/dev/null; }
release() { sway_cmd seat seat0 cursor release button1 >/dev/null; }
click() { press && release; }

# One command to the virtual input devices, waiting for its answer.
input_cmd() {
    local answered
    answered=$(grep -c '^ok$' "$RESULTS/input.log")
    echo "$*" >&7
    local deadline=$((SECONDS + 5))
    until [ "$(grep -c '^ok$' "$RESULTS/input.log")" -gt "$answered" ]; do
        [ $SECONDS -ge $deadline ] && fail "the virtual input devices did not take \"$*\": $(tail -3 "$RESULTS/input.log")"
        sleep 0.02
    done
}

drag() {
    local x0=$1 y0=$2 x1=$3 y1=$4 i steps=6
    input_cmd move "$x0" "$y0"
    sleep 0.1
    input_cmd press
    for i in $(seq 1 $steps); do
        input_cmd move $((x0 + (x1 - x0) * i / steps)) $((y0 + (y1 - y0) * i / steps))
        sleep 0.03
    done
    input_cmd release
}

key() { as_user wtype "$@"; }

clip_read() { as_user wl-paste --no-newline -t "$1" >"$2"; }

screenshot() { as_user grim -o "$2" "$RESULTS/$1.png"; }

# NAME's window (the newest with that app id) as "x y w h" in layout coordinates,
# empty while there is none.
window_rect() {
    sway_tree | python3 -c '
import json, sys
def walk(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c)
found = [n for n in walk(json.load(sys.stdin)) if n.get("app_id") == sys.argv[1]]
if found:
    r = found[-1]["rect"]
    print(r["x"], r["y"], r["width"], r["height"])
' "$1"
}

open_window() {
    local name=$1 seed=$2 x=$3 y=$4 w=$5 h=$6 output=HEADLESS-1
    # Opened on the workspace of the output it belongs to.
    [ "$x" -ge 1920 ] && output=HEADLESS-2
    sway_cmd focus output "$output" >/dev/null
    start_bg "window-$name" env QT_QPA_PLATFORM=wayland QT_WAYLAND_DISABLE_WINDOWDECORATION=1 \
        "$BIN/test_window" "$name" "$name" "$seed" "$w" "$h"
    wait_for_line "$RESULTS/window-$name.log" painted || fail "the window $name did not paint: $(cat "$RESULTS/window-$name.log")"
    sway_cmd "[app_id=\"^$name\$\"] move absolute position $x $y" >/dev/null ||
        fail "sway could not place the window $name"
    local deadline=$((SECONDS + 5))
    until [ "$(window_rect "$name")" = "$x $y $w $h" ]; do
        [ $SECONDS -ge $deadline ] && fail "the window $name is at $(window_rect "$name"), not $x $y $w $h"
        sleep 0.1
    done
    sleep 0.3  # the paint at the new size reaches the output
}

start_portal() {
    start_bg pipewire pipewire
    WAIT_SECONDS=10 wait_for test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "PipeWire did not start: $(cat "$RESULTS/pipewire.log")"
    start_bg permission-store /usr/libexec/xdg-permission-store --replace
    start_bg portal-wlr /usr/libexec/xdg-desktop-portal-wlr -l DEBUG
    start_bg portal-gtk /usr/libexec/xdg-desktop-portal-gtk
    local name
    for name in org.freedesktop.impl.portal.PermissionStore org.freedesktop.impl.portal.desktop.wlr \
        org.freedesktop.impl.portal.desktop.gtk; do
        WAIT_SECONDS=10 wait_for bus_has "$name" || fail "$name did not come on the bus"
    done
    start_bg portal /usr/libexec/xdg-desktop-portal --replace
    PORTAL_PID=$BG_PID
    WAIT_SECONDS=10 wait_for bus_has org.freedesktop.portal.Desktop || fail "xdg-desktop-portal did not start: $(cat "$RESULTS/portal.log")"
}

bus_has() {
    as_user dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

apply_test_settings

# ---- the compositor ------------------------------------------------------------
# Debian packages: sway, swaybg, grim, wtype, wl-clipboard, dbus, python3, util-linux.
for tool in sway swaymsg swaybg grim wtype wl-paste dbus-daemon dbus-send setpriv python3; do
    command -v "$tool" >/dev/null || skip "sway cannot start: $tool is not installed"
done
if [ "$(id -u)" -eq 0 ] && ! id -u "$WL_USER" >/dev/null 2>&1; then
    useradd --system --create-home --shell /usr/sbin/nologin "$WL_USER" 2>/dev/null || id -u "$WL_USER" >/dev/null 2>&1 ||
        skip "sway cannot start: no unprivileged user $WL_USER to run it"
fi

PRIVATE_HOME=$(mktemp -d /tmp/korvani-wayland.XXXXXX)
export HOME=$PRIVATE_HOME XDG_CONFIG_HOME=$PRIVATE_HOME/config XDG_RUNTIME_DIR=$PRIVATE_HOME/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$PRIVATE_HOME/bin"
chmod 0700 "$PRIVATE_HOME" "$XDG_RUNTIME_DIR"
if [ "$(id -u)" -eq 0 ]; then
    chown -R "$WL_USER:" "$PRIVATE_HOME" "$RESULTS"
    chown root: "$PID_FILE"
fi
unset DISPLAY DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SWAYSOCK QT_QPA_PLATFORM QT_SCREEN_SCALE_FACTORS
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway NO_AT_BRIDGE=1

# The user runs the built programs from where it can read them: the build folder if
# every folder above it lets the user through, else a copy.
BIN=$KORVANI_BUILD/tests/wayland
[ -x "$BIN/virtual_input" ] && [ -x "$BIN/test_window" ] || fail "the tier's programs are not built in $BIN"
if ! as_user test -x "$BIN/virtual_input" || ! as_user test -r "$KORVANI_BUILD/korvani"; then
    cp "$BIN/virtual_input" "$BIN/test_window" "$PRIVATE_HOME/bin/"
    [ -x "$KORVANI_BUILD/korvani" ] && cp "$KORVANI_BUILD/korvani" "$KORVANI_BUILD/korvani-desktop.so" "$PRIVATE_HOME/bin/"
    chown -R "$WL_USER:" "$PRIVATE_HOME/bin"
    BIN=$PRIVATE_HOME/bin
    KORVANI_BIN=$PRIVATE_HOME/bin/korvani
else
    KORVANI_BIN=$KORVANI_BUILD/korvani
fi
export BIN KORVANI_BIN

cat >"$PRIVATE_HOME/sway.conf" <<'EOF'
output HEADLESS-1 mode 3840x2160 position 0 0 scale 2 bg #2d5f8a solid_color
output HEADLESS-2 mode 1920x1080 position 1920 0 scale 1 bg #8a5f2d solid_color
xwayland disable
mouse_warping none
focus_follows_mouse no
default_border none
default_floating_border none
for_window [app_id="^korvani-test-"] floating enable
EOF
chown "$WL_USER:" "$PRIVATE_HOME/sway.conf" 2>/dev/null
start_bg sway env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=2 WLR_LIBINPUT_NO_DEVICES=1 \
    sway -D noscanout ${KORVANI_SWAY_DEBUG:+-d} -c "$PRIVATE_HOME/sway.conf"
SWAY_PID=$BG_PID
# Up once its IPC socket is there; given up on as soon as it ends.
sway_up() { ! kill -0 "$SWAY_PID" 2>/dev/null || ls "$XDG_RUNTIME_DIR" | grep -q '^sway-ipc\..*\.sock$'; }
WAIT_SECONDS=10 wait_for sway_up && kill -0 "$SWAY_PID" 2>/dev/null ||
    skip "sway cannot start: $(tail -1 "$RESULTS/sway.log")"
SWAYSOCK=$(ls -d "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -1)
WAYLAND_DISPLAY=$(ls "$XDG_RUNTIME_DIR" | grep -E '^wayland-[0-9]+$' | head -1)
export SWAYSOCK WAYLAND_DISPLAY
[ -n "$WAYLAND_DISPLAY" ] || skip "sway cannot start: it made no Wayland socket"
WAIT_SECONDS=10 wait_for sh -c "swaymsg -t get_outputs -r | grep -q HEADLESS-2" ||
    fail "sway has not both outputs: $(as_user swaymsg -t get_outputs)"
outputs=$(as_user swaymsg -t get_outputs -r | python3 -c '
import json, sys
for o in json.load(sys.stdin):
    m, r = o["current_mode"], o["rect"]
    print("%s:%dx%d@%g+%d+%d" % (o["name"], m["width"], m["height"], o["scale"], r["x"], r["y"]))
' | sort | tr '\n' ' ')
[ "$outputs" = "HEADLESS-1:3840x2160@2+0+0 HEADLESS-2:1920x1080@1+1920+0 " ] ||
    fail "the outputs are not as configured: $outputs"

# The session bus, with no services to start on demand: what a test needs, it starts
# itself, so that it also ends.
bus_config "unix:path=$XDG_RUNTIME_DIR/bus" >"$PRIVATE_HOME/bus.conf"
start_bg dbus dbus-daemon --nofork --nopidfile --config-file="$PRIVATE_HOME/bus.conf"
WAIT_SECONDS=10 wait_for test -S "$XDG_RUNTIME_DIR/bus" || fail "the session bus did not start: $(cat "$RESULTS/dbus.log")"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus

# The seat's pointer and keyboard; its input stays open on descriptor 7 so that it
# lives until the end.
mkfifo "$PRIVATE_HOME/input"
chown "$WL_USER:" "$PRIVATE_HOME/input" 2>/dev/null
exec 7<>"$PRIVATE_HOME/input"
# (A background command's input is /dev/null unless redirected on the command itself.)
"${AS_USER[@]}" "$BIN/virtual_input" 3840 1080 <"$PRIVATE_HOME/input" >"$RESULTS/input.log" 2>&1 &
echo $! >>"$PID_FILE"
wait_for_line "$RESULTS/input.log" ready || fail "the virtual input devices did not come: $(cat "$RESULTS/input.log")"
# Parked at the lower right corner, away from what the tests look at.
pointer_to 3830 1070 || fail "sway does not move the pointer"

echo "wayland: $WAYLAND_DISPLAY outputs: $outputs"
run_test "$@"
