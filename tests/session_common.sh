# shellcheck shell=bash
# What the KDE Plasma and GNOME harnesses share on top of harness_common.sh: a private
# session folder with the XDG folders in it, D-Bus buses of their own, and the helpers
# their tests start the built program with. Sourced by a harness with the test script
# and the results folder under the build folder:
#
#   . tests/session_common.sh TEST.sh RESULTS_FOLDER
#
# Needs KORVANI_BUILD; sets KORVANI_BIN and PYTHON (the distribution's interpreter,
# which has its D-Bus module), and defines, besides what harness_common.sh does:
#   skip MESSAGE              one line, exit 77: the tier counts as skipped
#   private_session DESKTOP   SESSION (a fresh folder, removed on exit) with HOME and
#                             XDG_* in it, a Wayland session of XDG_CURRENT_DESKTOP DESKTOP
#   start_bus NAME SOCKET WHAT DBUS-DAEMON-ARGS...   a bus listening on SOCKET; skips
#                             with "WHAT did not start" when it does not come
#   start_korvani RUN [BINARY]  the program (KORVANI_BIN unless BINARY) in the
#                             background, up once it says so, having printed nothing
#                             but its own lines; KORVANI_PID, KORVANI_LOG
#   relaunch RUN              the same binary once more, in the foreground, as a user's
#                             second launch; the first must stay
# wait_for makes one more try once WAIT_SECONDS are over.
: "${KORVANI_BUILD:?KORVANI_BUILD must name the build folder}"
KORVANI_BUILD=$(cd "$KORVANI_BUILD" && pwd)
# shellcheck source=harness_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/harness_common.sh" "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" "$2"
KORVANI_BIN=$KORVANI_BUILD/korvani
PYTHON=/usr/bin/python3  # the distribution's, which has its D-Bus and GLib modules
SKIP_STATUS=77  # read by run_test

# A try here can outlast WAIT_SECONDS by itself (a picture through the portal waits up
# to 20 s for its answer, and GNOME Shell gives none while the program's own capture
# is under way), so a last try follows the deadline.
wait_for() {
    local deadline=$((SECONDS + ${WAIT_SECONDS:-10}))
    while ! "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || { "$@" >/dev/null 2>&1; return; }
        sleep 0.1
    done
}

skip() {
    echo "SKIP: $*"
    exit 77
}

cleanup() {
    end_started
    [ -n "${SESSION:-}" ] && rm -rf "$SESSION"
}

private_session() {
    SESSION=$(mktemp -d "/tmp/korvani-$(echo "$1" | tr '[:upper:]' '[:lower:]').XXXXXX")
    export HOME=$SESSION/home XDG_RUNTIME_DIR=$SESSION/run XDG_DATA_HOME=$SESSION/data XDG_CACHE_HOME=$SESSION/cache
    export XDG_CONFIG_HOME=$SESSION/config XDG_CURRENT_DESKTOP=$1 XDG_SESSION_TYPE=wayland LANG=C.UTF-8
    export QT_QPA_PLATFORM=wayland
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
}

start_bus() {
    start_bg "$1" dbus-daemon --nofork --nopidfile --address="unix:path=$2" "${@:4}"
    WAIT_SECONDS=5 wait_for test -S "$2" || skip "$3 did not start"
}

start_korvani() {
    KORVANI_RUNNING=${2:-$KORVANI_BIN}
    start_bg "korvani-$1" "$KORVANI_RUNNING"
    KORVANI_PID=$BG_PID
    KORVANI_LOG=$RESULTS/korvani-$1.log
    wait_for_line "$KORVANI_LOG" "no system tray" 10 || fail "$1: korvani did not come up: $(cat "$KORVANI_LOG")"
    # Nothing else is printed at start: only what the user can act on, in its own words.
    ! grep -qv '^korvani: ' "$KORVANI_LOG" || fail "$1: korvani printed more than its own lines at start: $(cat "$KORVANI_LOG")"
    sleep 0.3
}
relaunch() {
    "$KORVANI_RUNNING" >>"$RESULTS/relaunch.log" 2>&1 || fail "$1: the second korvani exited with $?"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$1: the resident korvani is gone: $(tail -5 "$KORVANI_LOG")"
}
