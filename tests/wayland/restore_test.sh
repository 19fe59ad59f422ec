# shellcheck shell=bash
# After a capture on sway every window is as it was: full screen, floating or tiled,
# its workspace and size, and the focus, however the capture ended. The overlays are
# full-screen windows themselves, and sway keeps one full-screen window per
# workspace. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

open_window korvani-test-a 1 200 150 600 400
open_window korvani-test-b 2 2300 300 500 350
open_window korvani-test-c 3 400 300 500 350
# A tiled window on a workspace of its own, not shown.
sway_cmd '[app_id="^korvani-test-c$"] floating disable, move container to workspace 7' >/dev/null
start_korvani

# Each case: name, the window made full screen, the window focused, how the capture ends.
while read -r run full focus ending; do
    sway_cmd "[app_id=\"^$full\$\"] fullscreen enable" >/dev/null || fail "$run: sway could not make $full full screen"
    sway_cmd "[app_id=\"^$focus\$\"] focus" >/dev/null
    sleep 0.5
    [ "$(focused_app)" = "$focus" ] || fail "$run: $focus did not take the focus: $(views)"
    layout_state >"$RESULTS/$run-before.txt"
    grep -q "^$full .* 1 [01] " "$RESULTS/$run-before.txt" || fail "$run: $full is not full screen: $(cat "$RESULTS/$run-before.txt")"
    pointer_to 3830 1070
    relaunch "$run"
    case $ending in
        escape) key -k Escape ;;
        copy)
            drag 900 500 1200 700
            sleep 0.3
            key -k Return
            ;;
    esac
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: the capture did not end: $(views)"
    as_before() { layout_state >"$RESULTS/$run-after.txt" && cmp -s "$RESULTS/$run-before.txt" "$RESULTS/$run-after.txt"; }
    WAIT_SECONDS=3 wait_for as_before ||
        fail "$run: the windows are not as they were before the capture:
$(diff "$RESULTS/$run-before.txt" "$RESULTS/$run-after.txt")"
    echo "$run: every window as it was ($full full screen, $focus focused) after $ending"
    sway_cmd "[app_id=\"^$full\$\"] fullscreen disable" >/dev/null
done <<'CASES'
focused-full-screen korvani-test-a korvani-test-a escape
full-screen-beside-the-focus korvani-test-a korvani-test-b copy
other-output-full-screen korvani-test-b korvani-test-a escape
CASES
