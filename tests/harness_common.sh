# shellcheck shell=bash
# What the desktop harnesses (tests/desktop/harness.sh for X11, tests/wayland/harness.sh
# for sway) share. Sourced by a harness with the test script as its first argument and
# the name of its results folder:
#
#   . tests/harness_common.sh TEST.sh RESULTS_FOLDER
#
# Sets test_name, KORVANI_BUILD, RESULTS (emptied, kept after the run) and PID_FILE,
# ends every process listed in PID_FILE on exit, and defines:
#   fail MESSAGE            print the reason and end the test with status 1
#   start_bg NAME CMD...    run CMD (through ${AS_USER[@]}, empty unless the harness
#                           sets it) in the background, output in $RESULTS/NAME.log;
#                           sets BG_PID; it is ended on exit
#   stop_bg PID             end one background process now
#   wait_for CMD... ; wait_for_line FILE TEXT [SECONDS]   poll until true
#   apply_test_settings     export the test's "# harness: NAME=VALUE" lines
#   bus_config ADDRESS [SERVICEDIR]   prints a session bus's configuration
#   white_box               the bounding box (WxH+X+Y) of the white pixels of the
#                           black-and-white image on standard input; 0x0+0+0 for none
#   run_test "$@"           source the test in a subshell, say how it went, exit with
#                           its status; a status equal to SKIP_STATUS (when the
#                           harness sets it) counts as skipped
# The harness's own cleanup may replace cleanup; it should call end_started.
set -u

test_script=${1:?usage: harness.sh TEST.sh}
test_name=$(basename "$test_script" .sh)
: "${KORVANI_BUILD:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}"
export KORVANI_BUILD
RESULTS=${KORVANI_RESULTS:-$KORVANI_BUILD/${2:?}}/$test_name
rm -rf "$RESULTS"
mkdir -p "$RESULTS"
export RESULTS
AS_USER=()
SKIP_STATUS=

# Started processes are listed in a file, so those the test's subshell starts are
# ended too; newest first, so the display server, started first, ends last.
PID_FILE=$RESULTS/.pids
: >"$PID_FILE"

end_started() {
    local pid pids
    pids=$(tac "$PID_FILE" 2>/dev/null)
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    for pid in $pids; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}

cleanup() {
    end_started
    [ -n "${PRIVATE_HOME:-}" ] && rm -rf "$PRIVATE_HOME"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAIL ($test_name): $*" >&2
    exit 1
}

start_bg() {
    local name=$1
    shift
    "${AS_USER[@]}" "$@" >"$RESULTS/$name.log" 2>&1 &
    BG_PID=$!
    echo "$BG_PID" >>"$PID_FILE"
}

stop_bg() {
    kill "$1" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}

# wait_for CMD...: retries CMD for up to WAIT_SECONDS (default 10).
wait_for() {
    local deadline=$((SECONDS + ${WAIT_SECONDS:-10}))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

wait_for_line() {
    WAIT_SECONDS=${3:-10} wait_for grep -qF -- "$2" "$1"
}

apply_test_settings() {
    local setting
    while IFS= read -r setting; do
        export "${setting#\# harness: }"
    done < <(grep -E '^# harness: [A-Z_]+=' "$test_script")
}

# The test's own bus: every client may talk to, watch and own anything on it. Services
# start on demand only from SERVICEDIR, when given.
bus_config() {
    cat <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>$1</listen>
  <auth>EXTERNAL</auth>${2:+
  <servicedir>$2</servicedir>}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}

# Called with the harness's own arguments, which the test sees as before. A skipped
# test has said why in its one line, so no pointer to the results follows.
white_box() {
    convert - -colorspace Gray -depth 8 txt:- | awk -F'[,:]' '
        NR > 1 && index($0, "#FFFFFF") {
            x = $1 + 0; y = $2 + 0
            if (!n || x < x0) x0 = x; if (!n || x > x1) x1 = x
            if (!n || y < y0) y0 = y; if (!n || y > y1) y1 = y
            n++
        }
        END { if (n) printf "%dx%d+%d+%d\n", x1 - x0 + 1, y1 - y0 + 1, x0, y0; else print "0x0+0+0" }'
}

run_test() {
    local status
    (
        set -u
        # shellcheck disable=SC1090
        . "$test_script"
    )
    status=$?
    if [ $status -eq 0 ]; then
        echo "PASS ($test_name)"
    elif [ $status -ne "${SKIP_STATUS:--1}" ]; then
        echo "results in $RESULTS"
    fi
    exit $status
}
