#!/usr/bin/env bash
# Runs one KDE Plasma tier test (a bash file sourced here) inside its own session:
# a private D-Bus session bus (with a chosen set of activatable services), KWin's
# Wayland compositor on two virtual 1920x1080 outputs side by side, and private XDG
# folders. Ends everything it started. Exit 77 with one line when KWin cannot start.
#
#   KORVANI_BUILD=build/release tests/kde/harness.sh tests/kde/capture_test.sh
set -uo pipefail
TEST=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${KORVANI_BUILD:?KORVANI_BUILD must name the build folder}"
KORVANI_BUILD=$(cd "$KORVANI_BUILD" && pwd)
KORVANI_BIN=$KORVANI_BUILD/korvani
PYTHON=/usr/bin/python3  # the distribution's, which has its D-Bus module
RESULTS=$KORVANI_BUILD/tests/kde/results/$(basename "$TEST" .sh)
rm -rf "$RESULTS"
mkdir -p "$RESULTS"

skip() { echo "SKIP: $*"; exit 77; }
command -v kwin_wayland >/dev/null || skip "kwin_wayland is not installed (scripts/setup.sh installs the KDE tier's packages)"
command -v dbus-daemon >/dev/null || skip "dbus-daemon is not installed"
"$PYTHON" -c 'import dbus' 2>/dev/null || skip "python3-dbus is not installed"

SESSION=$(mktemp -d /tmp/korvani-kde.XXXXXX)
BG_PIDS=()
cleanup() {
    local pid
    for ((i = ${#BG_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${BG_PIDS[i]}
        kill "$pid" 2>/dev/null
    done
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
# Starts a program in the background with its output in $RESULTS/NAME.log; BG_PID.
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
# wait_for COMMAND...: true once COMMAND succeeds, within WAIT_SECONDS (10).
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
export XDG_CONFIG_HOME=$SESSION/config XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CURRENT_DESKTOP=KDE
export XDG_SESSION_TYPE=wayland LANG=C.UTF-8 QT_QPA_PLATFORM=wayland
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" \
    "$SESSION/services"
chmod 700 "$XDG_RUNTIME_DIR"

# The services a test may activate: none unless it links their files into here.
SERVICES=$SESSION/services
cat >"$SESSION/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$SESSION/bus</listen>
  <servicedir>$SERVICES</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
start_bg dbus dbus-daemon --nofork --nopidfile --config-file="$SESSION/session.conf"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$SESSION/bus
WAIT_SECONDS=5 wait_for test -S "$SESSION/bus" || skip "the private D-Bus session bus did not start"

# Lets the test's own interpreter (for the pictures to compare against) and the
# built program ask for screenshots, as KWin requires: a desktop file whose Exec is
# the caller's binary. Written, and the service cache built, before KWin starts:
# KWin does not notice a cache rebuilt while it runs until something else makes it
# look again, so a test that wants a refusal runs a copy of the program instead.
write_desktop_file() {  # write_desktop_file NAME EXEC
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n' \
        "$1" "$2" >"$XDG_DATA_HOME/applications/$1.desktop"
}
# The interpreter runs from a copy: Debian's own python3.X.desktop names the installed
# binary too, and KWin takes whichever of the two its cache lists first.
cp "$(readlink -f "$PYTHON")" "$SESSION/shot-python"
write_desktop_file korvani-test-shot "$SESSION/shot-python"
write_desktop_file org.korvani.Korvani "$KORVANI_BIN"
kbuildsycoca5 --noincremental >"$RESULTS/kbuildsycoca.log" 2>&1 || skip "kbuildsycoca5 failed: $(tail -1 "$RESULTS/kbuildsycoca.log")"

# shot NAME OUTPUT: $RESULTS/NAME.ppm, the output's picture as KWin has it now.
shot() { PYTHONHOME=/usr "$SESSION/shot-python" "$HERE/kwin_shot.py" "$2" "$RESULTS/$1.ppm" >>"$RESULTS/shots.log" 2>&1; }

# The installed binary carries a file capability, which makes exec fail in a
# container without it; a copy carries none and needs none on virtual outputs.
cp /usr/bin/kwin_wayland "$SESSION/kwin_wayland"
export WAYLAND_DISPLAY=korvani-kde
kwin_up() {
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && "$PYTHON" - <<'PY' 2>/dev/null
import dbus
dbus.Interface(dbus.SessionBus().get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
               "org.freedesktop.DBus.Introspectable").Introspect()
PY
}
QT_LOGGING_RULES="${KORVANI_KWIN_LOG_RULES:-}" start_bg kwin "$SESSION/kwin_wayland" --virtual \
    --output-count 2 --width 1920 --height 1080 --socket korvani-kde --no-lockscreen --no-global-shortcuts
KWIN_PID=$BG_PID
WAIT_SECONDS=20 wait_for kwin_up || skip "kwin_wayland --virtual did not come up: $(tail -3 "$RESULTS/kwin.log" | tr '\n' ' ')"
WAIT_SECONDS=5 wait_for shot warm-up Virtual-0 ||
    fail "KWin refuses screenshots to the caller its desktop file names: $(tail -1 "$RESULTS/shots.log")"

# place_window APP_ID X Y W H: moves and sizes the window (global logical pixels)
# through a KWin script.
place_window() {
    printf 'workspace.clientList().forEach(function (c) { if (c.resourceClass == "%s") c.frameGeometry = {x: %d, y: %d, width: %d, height: %d}; });\n' \
        "$1" "$2" "$3" "$4" "$5" >"$SESSION/place.js"
    "$PYTHON" "$HERE/kwin_script.py" "$SESSION/place.js" >>"$RESULTS/scripts.log" 2>&1
}

echo "KWin up on two virtual outputs; running $(basename "$TEST")"
# shellcheck source=/dev/null
. "$TEST"
echo "PASS: $(basename "$TEST")"
