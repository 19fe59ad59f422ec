#!/usr/bin/env bash
# Runs one GNOME tier test (a bash file sourced here) inside its own session: a
# stand-in system bus with a mock logind, a private session bus, GNOME Shell
# headless on two virtual monitors (1920x1080 and 1280x720), private XDG folders.
# Ends everything it started. Exit 77 with one line when GNOME Shell cannot start.
#
#   KORVANI_BUILD=build/release tests/gnome/harness.sh tests/gnome/capture_test.sh
set -uo pipefail
TEST=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${KORVANI_BUILD:?KORVANI_BUILD must name the build folder}"
KORVANI_BUILD=$(cd "$KORVANI_BUILD" && pwd)
KORVANI_BIN=$KORVANI_BUILD/korvani
PYTHON=/usr/bin/python3  # the distribution's, which has its D-Bus and GLib modules
RESULTS=$KORVANI_BUILD/tests/gnome/results/$(basename "$TEST" .sh)
rm -rf "$RESULTS"
mkdir -p "$RESULTS"

skip() { echo "SKIP: $*"; exit 77; }
command -v gnome-shell >/dev/null || skip "gnome-shell is not installed (scripts/setup.sh installs the GNOME tier's packages)"
"$PYTHON" -c 'import dbus, dbusmock, gi' 2>/dev/null || skip "python3-dbus, python3-dbusmock or python3-gi is missing"
[ -x /usr/libexec/xdg-desktop-portal ] || skip "xdg-desktop-portal is not installed"

SESSION=$(mktemp -d /tmp/korvani-gnome.XXXXXX)
BG_PIDS=()
cleanup() {
    local pid
    for ((i = ${#BG_PIDS[@]} - 1; i >= 0; i--)); do kill "${BG_PIDS[i]}" 2>/dev/null; done
    for pid in "${BG_PIDS[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$SESSION"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
start_bg() {
    local name=$1
    shift
    : >"$RESULTS/$name.log"
    "$@" >"$RESULTS/$name.log" 2>&1 &
    BG_PID=$!
    BG_PIDS+=("$BG_PID")
}
stop_bg() {
    kill "$1" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
    kill -9 "$1" 2>/dev/null
}
wait_for() {
    local until=$((SECONDS + ${WAIT_SECONDS:-10}))
    while ((SECONDS < until)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
wait_for_line() { WAIT_SECONDS=${WAIT_SECONDS:-10} wait_for grep -q -- "$2" "$1"; }

export HOME=$SESSION/home XDG_RUNTIME_DIR=$SESSION/run XDG_DATA_HOME=$SESSION/data XDG_CACHE_HOME=$SESSION/cache
export XDG_CONFIG_HOME=$SESSION/config XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland LANG=C.UTF-8
export QT_QPA_PLATFORM=wayland
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

# GNOME Shell wants logind on the system bus: a bus of our own stands in, with
# dbusmock's logind on it.
start_bg system-bus dbus-daemon --session --nofork --nopidfile --address="unix:path=$SESSION/system_bus"
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$SESSION/system_bus
WAIT_SECONDS=5 wait_for test -S "$SESSION/system_bus" || skip "the stand-in system bus did not start"
start_bg logind "$PYTHON" -m dbusmock --system --template logind
# The session bus, with the standard activatable services (the portals, dconf).
start_bg session-bus dbus-daemon --session --nofork --nopidfile --address="unix:path=$SESSION/bus"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$SESSION/bus
WAIT_SECONDS=5 wait_for test -S "$SESSION/bus" || skip "the session bus did not start"

start_bg shell gnome-shell --headless --wayland --wayland-display korvani-gnome --no-x11 \
    --virtual-monitor 1920x1080 --virtual-monitor 1280x720
SHELL_PID=$BG_PID
export WAYLAND_DISPLAY=korvani-gnome
WAIT_SECONDS=30 wait_for_line "$RESULTS/shell.log" "GNOME Shell started" ||
    skip "gnome-shell --headless did not come up: $(grep -v warning "$RESULTS/shell.log" | tail -2 | tr '\n' ' ')"
# The portals start on demand, from the bus: they must find the compositor.
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE >/dev/null 2>&1 ||
    fail "could not hand the session's environment to the bus"
# The overview it starts in and the banners would move under the overlays.
gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive "<false>" >/dev/null ||
    fail "could not leave the overview"
sleep 1

# set_permission yes|no: the portal's stored answer for programs outside a sandbox.
set_permission() {
    "$PYTHON" - "$1" <<'PY'
import sys
import dbus
store = dbus.Interface(dbus.SessionBus().get_object("org.freedesktop.impl.portal.PermissionStore",
                                                    "/org/freedesktop/impl/portal/PermissionStore"),
                       "org.freedesktop.impl.portal.PermissionStore")
store.SetPermission("screenshot", True, "screenshot", "", [sys.argv[1]])
PY
}
# shot NAME: $RESULTS/NAME.ppm, every monitor as the portal has it now (needs the
# permission set to yes: the test's interpreter is a program outside a sandbox too).
shot() { "$PYTHON" "$HERE/portal_shot.py" "$RESULTS/$1.ppm" >>"$RESULTS/shots.log" 2>&1; }

echo "GNOME Shell up on two virtual monitors; running $(basename "$TEST")"
# shellcheck source=/dev/null
. "$TEST"
echo "PASS: $(basename "$TEST")"
