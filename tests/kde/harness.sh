#!/usr/bin/env bash
# Runs one KDE Plasma tier test (a bash file sourced here) inside its own session:
# a private D-Bus session bus (with a chosen set of activatable services), KWin's
# Wayland compositor on two virtual 1920x1080 outputs side by side, and private XDG
# folders. Ends everything it started. Exit 77 with one line when KWin cannot start.
# A test with a line "# kwin-scale: S" has both outputs at scale S (still 1920x1080
# logical pixels each, S times as many device pixels).
#
#   KORVANI_BUILD=build/release tests/kde/harness.sh tests/kde/capture_test.sh
set -uo pipefail
# shellcheck source=../session_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../session_common.sh" "$1" tests/kde/results
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

command -v kwin_wayland >/dev/null || skip "kwin_wayland is not installed (scripts/setup.sh installs the KDE tier's packages)"
command -v dbus-daemon >/dev/null || skip "dbus-daemon is not installed"
"$PYTHON" -c 'import dbus' 2>/dev/null || skip "python3-dbus is not installed"

private_session KDE
export XDG_DATA_DIRS=/usr/local/share:/usr/share
mkdir -p "$XDG_DATA_HOME/applications"

# The services a test may activate: none unless it links their files into here.
SERVICES=$SESSION/services
mkdir -p "$SERVICES"
bus_config "unix:path=$SESSION/bus" "$SERVICES" >"$SESSION/session.conf"
# Services the bus starts (the portal and its KDE backend) are Wayland clients of
# KWin: they take the display from the bus's own environment.
export WAYLAND_DISPLAY=korvani-kde
start_bus dbus "$SESSION/bus" "the private D-Bus session bus" --config-file="$SESSION/session.conf"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$SESSION/bus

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
# Other binaries to let ask (a benchmark's), space-separated absolute paths.
for also in ${KORVANI_KDE_ALSO_ALLOW:-}; do write_desktop_file "korvani-also-$(basename "$also")" "$also"; done
# The tests' pointer and keyboard: KWin lets the fake input client in by its own
# desktop file.
FAKE_INPUT=$KORVANI_BUILD/tests/kde/fake_input
[ -x "$FAKE_INPUT" ] &&
    printf '[Desktop Entry]\nType=Application\nName=korvani-test-input\nExec=%s\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
        "$FAKE_INPUT" >"$XDG_DATA_HOME/applications/korvani-test-input.desktop"
# The tests' switch that turns outputs off and on, let in the same way.
OUTPUT_SWITCH=$KORVANI_BUILD/tests/kde/output_switch
[ -x "$OUTPUT_SWITCH" ] &&
    printf '[Desktop Entry]\nType=Application\nName=korvani-test-outputs\nExec=%s\nX-KDE-Wayland-Interfaces=kde_output_management_v2\n' \
        "$OUTPUT_SWITCH" >"$XDG_DATA_HOME/applications/korvani-test-outputs.desktop"
kbuildsycoca5 --noincremental >"$RESULTS/kbuildsycoca.log" 2>&1 || skip "kbuildsycoca5 failed: $(tail -1 "$RESULTS/kbuildsycoca.log")"

# shot NAME OUTPUT: $RESULTS/NAME.ppm, the output's picture as KWin has it now.
shot() { PYTHONHOME=/usr "$SESSION/shot-python" "$HERE/kwin_shot.py" "$2" "$RESULTS/$1.ppm" >>"$RESULTS/shots.log" 2>&1; }

# The installed binary carries a file capability, which makes exec fail in a
# container without it; a copy carries none and needs none on virtual outputs.
cp /usr/bin/kwin_wayland "$SESSION/kwin_wayland"
kwin_up() {
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && "$PYTHON" - <<'PY' 2>/dev/null
import dbus
dbus.Interface(dbus.SessionBus().get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
               "org.freedesktop.DBus.Introspectable").Introspect()
PY
}
kwin_scale=$(sed -n 's/^# kwin-scale: *//p' "$1" | head -1)
QT_LOGGING_RULES="${KORVANI_KWIN_LOG_RULES:-}" start_bg kwin "$SESSION/kwin_wayland" --virtual \
    --output-count 2 --width 1920 --height 1080 ${kwin_scale:+--scale "$kwin_scale"} --socket korvani-kde --no-lockscreen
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

# two_windows: the two pattern windows the tests look at, one on each output
# (PATTERN_A is the first one's process).
two_windows() {
    start_bg pattern-a "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-a 1700 1000 1
    PATTERN_A=$BG_PID
    start_bg pattern-b "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-b 1500 900 2
    sleep 1.5
    place_window korvani-test-a 100 40 1700 1000 || fail "KWin did not run the script that places the windows"
    place_window korvani-test-b 2100 100 1500 900
    sleep 0.5
}

# start_input: the fake input device, its commands on descriptor 7 (see fake_input.cpp).
start_input() {
    [ -x "$FAKE_INPUT" ] || fail "fake_input is not built in $KORVANI_BUILD (it needs plasma-wayland-protocols)"
    mkfifo "$SESSION/input"
    exec 7<>"$SESSION/input"
    "$FAKE_INPUT" <"$SESSION/input" >"$RESULTS/input.log" 2>&1 &
    echo $! >>"$PID_FILE"
    wait_for_line "$RESULTS/input.log" ready || fail "KWin gave no fake input device: $(cat "$RESULTS/input.log")"
}
# input_cmd COMMAND...: one command to the device, once KWin has handled it.
input_cmd() {
    local answered
    answered=$(grep -c '^ok$' "$RESULTS/input.log")
    echo "$*" >&7
    WAIT_SECONDS=5 wait_for sh -c "[ \$(grep -c '^ok\$' '$RESULTS/input.log') -gt $answered ]" ||
        fail "the fake input device did not answer \"$*\": $(tail -2 "$RESULTS/input.log")"
}

echo "KWin up on two virtual outputs; running $test_name"
run_test "$@"
