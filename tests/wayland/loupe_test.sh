# shellcheck shell=bash
# The loupe's keys on sway, where no program moves the pointer: C and Shift+C put the
# colour under the pointer on the clipboard as text, and the arrow keys move the
# overlay's own pointer one device pixel at a time (Shift: ten), on the output at
# scale 2 and on the one at scale 1. The keyboard stays with the overlay the capture
# gave it to while the pointer is over the other, so the keys go on to that one.
# Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

open_window korvani-test-a 1 200 150 600 400
open_window korvani-test-b 2 2300 300 500 350
start_korvani

# The colour of one pixel of a picture: "#RRGGBB" or "R, G, B".
hex_at() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | awk 'NR == 2 { print $3 }'; }
rgb_at() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | awk -F'[()]' 'NR == 2 { gsub(",", ", ", $2); print $2 }'; }

# Types KEY... with wtype and checks the clipboard's text against EXPECTED.
copied() {  # RUN EXPECTED KEY...
    local run=$1 expected=$2
    shift 2
    as_user wl-copy --clear
    key "$@"
    has_text() { clip_read text/plain "$RESULTS/$run.txt" 2>/dev/null && [ -s "$RESULTS/$run.txt" ]; }
    WAIT_SECONDS=5 wait_for has_text || fail "$run: no text on the clipboard after $*"
    [ "$(cat "$RESULTS/$run.txt")" = "$expected" ] || fail "$run: copied '$(cat "$RESULTS/$run.txt")', expected '$expected'"
}

# Each case: the output, its scale, the pointer (layout coordinates, over a window of
# pixels that all differ from their neighbours) and the output's left edge.
while read -r output s px py ox; do
    run=loupe-$output
    pointer_to 3830 1070
    screenshot "$run-before" "$output"
    relaunch "$run"
    pointer_to "$px" "$py"
    sleep 0.4
    screenshot "$run-shown" "$output"
    before=$RESULTS/$run-before.png
    x=$(((px - ox) * s)) y=$((py * s))
    copied "$run-hex" "$(hex_at "$before" "$x" "$y")" c
    copied "$run-rgb" "$(rgb_at "$before" "$x" "$y")" -M shift c -m shift
    copied "$run-right" "$(hex_at "$before" $((x + 1)) "$y")" -k Right c
    copied "$run-down" "$(hex_at "$before" $((x + 1)) $((y + 10)))" -M shift -k Down -m shift c
    copied "$run-left" "$(hex_at "$before" "$x" $((y + 10)))" -k Left c
    echo "$run: C copied the pixels at $x,$y and beside it as the keys moved"
    key -k Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Escape did not end the capture: $(views)"
done <<'CASES'
HEADLESS-1 2 500 300 0
HEADLESS-2 1 2500 400 1920
CASES
stop_bg "$KORVANI_PID"
