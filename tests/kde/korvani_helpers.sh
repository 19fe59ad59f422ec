# shellcheck shell=bash
# Helpers for the tests that run the korvani program on KWin; sourced by them after
# harness.sh has started KWin (outputs Virtual-0 at 0,0 and Virtual-1 at 1920,0).
OUTPUTS=(Virtual-0 Virtual-1)
HINT=0,1028,460,52  # the hint in each overlay's lower left corner
[ -x "$KORVANI_BIN" ] || fail "korvani is not built in $KORVANI_BUILD"

start_korvani() {  # start_korvani RUN BINARY
    KORVANI_RUNNING=$2
    start_bg "korvani-$1" "$2"
    KORVANI_PID=$BG_PID
    KORVANI_LOG=$RESULTS/korvani-$1.log
    WAIT_SECONDS=10 wait_for_line "$KORVANI_LOG" "no system tray" || fail "$1: korvani did not come up: $(cat "$KORVANI_LOG")"
    sleep 0.3
}
relaunch() {
    "$KORVANI_RUNNING" >>"$RESULTS/relaunch.log" 2>&1 || fail "$1: the second korvani exited with $?"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$1: the resident korvani is gone: $(tail -5 "$KORVANI_LOG")"
}
# True when every output shows its picture BEFORE-NAME dimmed, as checked into
# $RESULTS/RUN-pixels-OUTPUT.txt.
all_dimmed() {  # all_dimmed RUN
    local output
    for output in "${OUTPUTS[@]}"; do
        shot "$1-after-$output" "$output" ||
            { echo "no picture of $output: $(tail -1 "$RESULTS/shots.log")" >"$RESULTS/$1-pixels-$output.txt"; return 1; }
        "$PYTHON" "$HERE/dimmed_check.py" "$RESULTS/$1-before-$output.ppm" "$RESULTS/$1-after-$output.ppm" \
            --skip "$HINT" >"$RESULTS/$1-pixels-$output.txt" 2>&1 || return 1
    done
}

