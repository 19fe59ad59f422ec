# shellcheck shell=bash
# Helpers for the tests that run the korvani program on KWin; sourced by them after
# harness.sh has started KWin (outputs Virtual-0 at 0,0 and Virtual-1 at 1920,0).
OUTPUTS=(Virtual-0 Virtual-1)
HINT=0,1028,460,52  # the hint in each overlay's lower left corner
# Where the tests put the pointer (with start_input, then "input_cmd move 960 540"):
# over their first window, korvani-test-a at 100,40 1700x1000 on Virtual-0. Once the
# overlays have KWin's window list, the one there shows that window undimmed, the
# hover highlight. (With no input device KWin has no pointer to send the overlays.)
HOVERED=Virtual-0:--hole=100,40,1700,1000
# The loupe beside the pointer there, once KWin tells the overlay where it is: 20
# points right of and below it, at most 152 x 239 (loupe_test.sh in the X11 tier
# checks what it shows).
LOUPE=Virtual-0:--skip=978,558,160,250

# True when every output shows its picture RUN-before-OUTPUT dimmed, as checked into
# $RESULTS/RUN-pixels-OUTPUT.txt. An OUTPUT:--hole=X,Y,W,H argument says that output
# shows the hover highlight there (that rectangle undimmed, in the output's own
# pixels), OUTPUT:--skip=X,Y,W,H leaves a rectangle out (the pointer).
all_dimmed() {  # all_dimmed RUN [OUTPUT:--hole=X,Y,W,H | OUTPUT:--skip=X,Y,W,H]...
    local output a extra more=("${@:2}")
    for output in "${OUTPUTS[@]}"; do
        shot "$1-after-$output" "$output" ||
            { echo "no picture of $output: $(tail -1 "$RESULTS/shots.log")" >"$RESULTS/$1-pixels-$output.txt"; return 1; }
        extra=()
        for a in "${more[@]}"; do [ "${a%%:*}" = "$output" ] && extra+=("${a#*:}"); done
        "$PYTHON" "$HERE/dimmed_check.py" "$RESULTS/$1-before-$output.ppm" "$RESULTS/$1-after-$output.ppm" \
            --skip "$HINT" "${extra[@]}" >"$RESULTS/$1-pixels-$output.txt" 2>&1 || return 1
    done
}
