# shellcheck shell=bash
# A region dragged on sway past its output's edge stops at the edge: while the
# pointer is on the next output the size label already reads the size up to the edge
# (the label of the selection the release leaves, not that of a shorter drag), and
# the copy is exactly the frozen pixels up to the edge. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

open_window korvani-test-a 1 1200 300 600 400
start_korvani
pointer_to 3830 1070
screenshot edge-before-HEADLESS-1 HEADLESS-1
relaunch edge

# The size label sits just above the selection's top left corner, at 1500,471,
# clear of the handles that a selection at rest has at its corners.
label_of() {  # label_of NAME: the label's pixels in $RESULTS/NAME-label.png
    screenshot "$1" HEADLESS-1
    convert "$RESULTS/$1.png" -crop 488x52+2996+940 +repage "$RESULTS/$1-label.png"
}
same_label() { [ "$(compare -metric AE "$RESULTS/$1-label.png" "$RESULTS/$2-label.png" null: 2>&1)" = 0 ]; }

input_cmd move 1500 500
sleep 0.1
input_cmd press
# Each step: name, where the pointer is held.
while read -r step x y; do
    input_cmd move "$x" "$y"
    sleep 0.5
    label_of "$step"
done <<'STEPS'
shorter 1800 700
beyond 2500 700
STEPS
input_cmd release
sleep 0.5
label_of released
same_label beyond released ||
    fail "with the pointer beyond the edge the size label is not the selection's (beyond-label.png, released-label.png)"
same_label beyond shorter && fail "the size label does not change with the selection's size (the crop misses it)"
key -k Return
WAIT_SECONDS=5 wait_for overlays_gone || fail "Return did not end the capture: $(views)"
clip_read image/png "$RESULTS/edge.png" || fail "the clipboard holds no image/png"
convert "$RESULTS/edge-before-HEADLESS-1.png" -crop 840x400+3000+1000 +repage "$RESULTS/edge-expected.png"
[ "$(identify -format '%wx%h' "$RESULTS/edge.png")" = 840x400 ] ||
    fail "the copy is $(identify -format '%wx%h' "$RESULTS/edge.png"), not the 840x400 pixels up to the edge"
differing=$(compare -metric AE "$RESULTS/edge.png" "$RESULTS/edge-expected.png" null: 2>&1)
[ "$differing" = 0 ] || fail "the copy is not the frozen region up to the edge ($differing pixels differ)"
echo "edge: the drag stopped at the edge, its label read the size there, the copy is those 840x400 pixels"
