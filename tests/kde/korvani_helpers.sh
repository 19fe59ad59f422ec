# shellcheck shell=bash
# Helpers for the tests that run the korvani program on KWin; sourced by them after
# harness.sh has started KWin (outputs Virtual-0 at 0,0 and Virtual-1 at 1920,0).
OUTPUTS=(Virtual-0 Virtual-1)
HINT=0,1028,460,52  # the hint in each overlay's lower left corner
[ -x "$KORVANI_BIN" ] || fail "korvani is not built in $KORVANI_BUILD"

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

