# shellcheck shell=bash
# Picking a window on sway: the window that is seen under the pointer is the one
# picked, in sway's own stacking (a floating window above the focused tiled one), and
# a window's title bar is part of its frame. Each case hovers a point, clicks and
# copies: the PNG must be exactly the frozen pixels of the expected window's whole
# frame. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

# Two tiled windows side by side on HEADLESS-1 with title bars, and a floating one
# with a title bar lying over the left one, which has the focus.
open_window korvani-test-a 1 200 150 600 400
open_window korvani-test-c 3 1000 150 600 400
open_window korvani-test-b 2 300 250 500 350
for name in a c; do
    sway_cmd "[app_id=\"^korvani-test-$name\$\"] floating disable, border normal" >/dev/null ||
        fail "sway could not tile window $name"
done
sway_cmd '[app_id="^korvani-test-b$"] border normal' >/dev/null
sway_cmd '[app_id="^korvani-test-a$"] focus' >/dev/null
sleep 0.7
[ "$(focused_app)" = korvani-test-a ] || fail "the tiled window a did not take the focus: $(views)"
[ "$(window_frame korvani-test-a)" = "0 0 960 1080" ] || fail "window a is not tiled on the left half: $(window_frame korvani-test-a)"
start_korvani

# Each case: name, the point hovered and clicked, the window whose frame is copied.
while read -r run px py window; do
    read -r x y w h <<<"$(window_frame "$window")"
    [ -n "$h" ] || fail "$run: no window $window"
    pointer_to 3830 1070
    screenshot "$run-before-HEADLESS-1" HEADLESS-1
    screenshot "$run-before-HEADLESS-2" HEADLESS-2
    relaunch "$run"
    pointer_to "$px" "$py"
    sleep 0.4
    click
    sleep 0.3
    key -k Return
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Return did not end the capture: $(views)"
    clip_read image/png "$RESULTS/$run.png" || fail "$run: the clipboard holds no image/png"
    convert "$RESULTS/$run-before-HEADLESS-1.png" -crop "$((w * 2))x$((h * 2))+$((x * 2))+$((y * 2))" +repage \
        "$RESULTS/$run-expected.png"
    size=$(identify -format '%wx%h' "$RESULTS/$run.png")
    [ "$size" = "$((w * 2))x$((h * 2))" ] ||
        fail "$run: the copy is $size, not the $((w * 2))x$((h * 2)) pixels of $window's frame $x,$y ${w}x$h"
    differing=$(compare -metric AE "$RESULTS/$run.png" "$RESULTS/$run-expected.png" null: 2>&1)
    [ "$differing" = 0 ] || fail "$run: the copy is not $window's frozen frame ($differing pixels differ)"
    echo "$run: $window's frame $x,$y ${w}x$h copied exactly"
done <<'CASES'
floating-above-focused 550 450 korvani-test-b
floating-title-bar 550 237 korvani-test-b
tiled-title-bar 1440 12 korvani-test-c
CASES
