# shellcheck shell=bash
# On an output at a fractional scale the overlay shows the frozen picture at the
# output's own device pixels, not the picture Qt draws at the whole scale above and
# sway shrinks: with a region selected, grim's picture of the output while the overlay
# is up is, inside the selection, exactly the output's pixels before the capture, and
# outside it those pixels dimmed. The copy is still those pixels. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

# A window of pixels that all differ from their neighbours: any resampling shows.
open_window korvani-test-a 1 200 150 600 400
start_korvani

output_is() {  # MODE SCALE: HEADLESS-1 has them, 1920x1080 logical pixels at 0,0
    as_user swaymsg -t get_outputs -r | python3 -c '
import json, sys
o = [o for o in json.load(sys.stdin) if o["name"] == "HEADLESS-1"][0]
m, r = o["current_mode"], o["rect"]
sys.exit(0 if "%dx%d" % (m["width"], m["height"]) == sys.argv[1] and o["scale"] == float(sys.argv[2])
         and (r["x"], r["y"], r["width"], r["height"]) == (0, 0, 1920, 1080) else 1)' "$1" "$2"
}

# The selection, in logical pixels of HEADLESS-1: over the window's corner, so that it
# holds both the window's pattern and the flat background.
sx=500 sy=300 sw=400 sh=300

# Each case: the scale and the mode that keeps HEADLESS-1 1920x1080 logical pixels.
while read -r s mode; do
    run=scale-$s
    sway_cmd output HEADLESS-1 mode "$mode" scale "$s" position 0 0 >/dev/null
    sway_cmd output HEADLESS-2 position 1920 0 >/dev/null
    WAIT_SECONDS=5 wait_for output_is "$mode" "$s" || fail "$run: HEADLESS-1 did not go to $mode at scale $s: $(active_outputs)"
    sleep 1  # the window and korvani hear of the new scale
    pointer_to 3830 1070
    sleep 0.3
    screenshot "$run-before" HEADLESS-1
    relaunch "$run"
    drag "$sx" "$sy" $((sx + sw)) $((sy + sh))
    # The pointer and its loupe go to the other output, out of the picture.
    pointer_to 3830 1070
    sleep 0.7
    screenshot "$run-after" HEADLESS-1
    # Rectangles in HEADLESS-1's device pixels: the selection; left out the size label
    # above it, the toolbar band below it and the hint in the lower left corner.
    read -r hole label toolbar hint margin <<<"$(python3 -c '
import math, sys
s, x, y, w, h = float(sys.argv[1]), *(int(v) for v in sys.argv[2:])
px = lambda v: round(v * s)
box = lambda x, y, w, h: "%d,%d,%d,%d" % (px(x), px(y), px(x + w) - px(x), px(y + h) - px(y))
print(box(x, y, w, h), box(x - 2, y - 31, 240, 30), box(0, y + h, 1920, 50), box(0, 1080 - 52, 460, 52),
      math.ceil(6 * s))' "$s" $sx $sy $sw $sh)"
    python3 "$pixels" "$RESULTS/$run-before.png" "$RESULTS/$run-after.png" --hole "$hole" --margin "$margin" \
        --skip "$label" --skip "$toolbar" --skip "$hint" >"$RESULTS/$run-pixels.txt" 2>&1 ||
        fail "$run: the overlay does not show the frozen picture at the output's pixels ($run-before.png, $run-after.png):
$(cat "$RESULTS/$run-pixels.txt")"
    echo "$run: $(head -1 "$RESULTS/$run-pixels.txt")"
    key -k Return
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Return did not end the capture: $(views)"
    offers_png() { as_user wl-paste --list-types | grep -qx image/png; }
    WAIT_SECONDS=5 wait_for offers_png || fail "$run: the clipboard offers no image/png"
    clip_read image/png "$RESULTS/$run-copy.png" || fail "$run: the clipboard holds no image/png"
    IFS=, read -r hx hy hw hh <<<"$hole"
    convert "$RESULTS/$run-before.png" -crop "${hw}x${hh}+${hx}+${hy}" +repage "$RESULTS/$run-expected.png"
    differing=$(compare -metric AE "$RESULTS/$run-copy.png" "$RESULTS/$run-expected.png" null: 2>&1)
    [ "$differing" = 0 ] || fail "$run: the copy is not the selected device pixels ($differing differ)"
done <<'CASES'
1.25 2400x1350
1.5 2880x1620
1.75 3360x1890
CASES
