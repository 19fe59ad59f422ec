# shellcheck shell=bash
# kwin-scale: 1.5
# On KWin with both outputs at scale 1.5 the overlay shows the frozen picture at the
# outputs' own device pixels, not the picture Qt draws at scale 2 and KWin shrinks:
# with a region selected, KWin's picture of that output while the overlay is up is,
# inside the selection, exactly the output's pixels before the capture, and outside
# it (and on the other output) those pixels dimmed; the copy is the selected pixels.
# Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$HERE/korvani_helpers.sh"
command -v wl-paste >/dev/null || fail "wl-paste is not installed (scripts/setup.sh installs wl-clipboard)"
pixels=$HERE/../wayland/frozen_pixels.py
RETURN_KEY=28  # evdev

start_input
input_cmd move 2880 540
# A window of pixels that all differ from their neighbours: any resampling shows.
start_bg pattern-a "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-a 600 400 1
sleep 1.5
place_window korvani-test-a 100 100 600 400 || fail "KWin did not run the script that places the window"
sleep 0.7
start_korvani fractional "$KORVANI_BIN"
for output in "${OUTPUTS[@]}"; do shot "fractional-before-$output" "$output" || fail "no picture of $output"; done
size=$(identify -format '%wx%h' "$RESULTS/fractional-before-Virtual-0.ppm")
[ "$size" = 2880x1620 ] || fail "Virtual-0 is $size device pixels, not 2880x1620 at scale 1.5"
relaunch fractional
sleep 1.5  # the overlays come and take KWin's window list
# The selection, 300x240 points from 300,200 on Virtual-0, over the window's pattern.
input_cmd move 300 200
input_cmd press
for i in 1 2 3 4 5 6; do
    input_cmd move $((300 + i * 50)) $((200 + i * 40))
    sleep 0.05
done
input_cmd release
# The pointer and its loupe go to the other output.
input_cmd move 2880 540

# In device pixels: the selection with a margin for its outline and handles; left out
# the size label above it, the toolbar band below it, the hint in each lower left
# corner and, on Virtual-1, the pointer and the loupe.
HOLE=450,300,450,360 MARGIN=9
SKIPS_0=(--skip 447,253,360,45 --skip 0,660,2880,75 --skip 0,1542,690,78)
SKIPS_1=(--skip 0,1542,690,78 --skip 1380,750,390,450)
shown_sharp() {
    shot fractional-after-Virtual-0 Virtual-0 && shot fractional-after-Virtual-1 Virtual-1 || return 1
    python3 "$pixels" "$RESULTS/fractional-before-Virtual-0.ppm" "$RESULTS/fractional-after-Virtual-0.ppm" \
        --hole "$HOLE" --margin "$MARGIN" "${SKIPS_0[@]}" >"$RESULTS/fractional-pixels-Virtual-0.txt" 2>&1 &&
        python3 "$pixels" "$RESULTS/fractional-before-Virtual-1.ppm" "$RESULTS/fractional-after-Virtual-1.ppm" \
            "${SKIPS_1[@]}" >"$RESULTS/fractional-pixels-Virtual-1.txt" 2>&1
}
WAIT_SECONDS=5 wait_for shown_sharp || fail "the overlays do not show the frozen pictures at the outputs' pixels:
$(cat "$RESULTS"/fractional-pixels-*.txt)"
for output in "${OUTPUTS[@]}"; do echo "fractional $output: $(head -1 "$RESULTS/fractional-pixels-$output.txt")"; done

input_cmd key "$RETURN_KEY"
WAIT_SECONDS=10 wait_for sh -c 'wl-paste --list-types 2>/dev/null | grep -qx image/png' ||
    fail "Return put no picture on the clipboard: $(tail -3 "$KORVANI_LOG")"
wl-paste --no-newline -t image/png >"$RESULTS/fractional-copy.png" 2>/dev/null || fail "wl-paste could not read the picture"
convert "$RESULTS/fractional-before-Virtual-0.ppm" -crop 450x360+450+300 +repage "$RESULTS/fractional-expected.png"
differing=$(compare -metric AE "$RESULTS/fractional-copy.png" "$RESULTS/fractional-expected.png" null: 2>&1)
[ "$differing" = 0 ] || fail "the copy is not the selected 450x360 device pixels ($differing differ)"
