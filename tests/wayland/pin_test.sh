# shellcheck shell=bash
# Pins on sway, on the output at scale 2 and the one at scale 1: F3 turns the selection
# into a window floated and made sticky through the IPC, at exactly its place and size,
# showing exactly the frozen pixels at the output's resolution; it stays above a tiled
# window that takes the focus later and follows to another workspace; the capture gives
# the focus back although the pin stays; Ctrl+C copies the same PNG, a drag moves it,
# the wheel zooms it, Escape closes it. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

# korvani's pins as "con_id x y w h floating sticky visible top", one a line; top: the
# last of its workspace's floating windows, which sway draws above the others.
pin_views() {
    sway_tree | python3 -c '
import json, sys
pid = int(sys.argv[1])
def walk(n, top):
    if n.get("type") in ("con", "floating_con") and n.get("pid") == pid and not n.get("fullscreen_mode") \
            and (n.get("name") or "").startswith("钉图 "):
        r = n["rect"]
        print(n["id"], r["x"], r["y"], r["width"], r["height"], n["type"] == "floating_con", n.get("sticky"),
              n.get("visible"), n is top)
    floats = n.get("floating_nodes", [])
    for c in n.get("nodes", []) + floats:
        walk(c, floats[-1] if floats else None)
walk(json.load(sys.stdin), None)
' "$KORVANI_PID"
}
pin_count() { pin_views | wc -l; }
pins_are() { [ "$(pin_count)" = "$1" ]; }
focused_is() { [ "$(focused_app)" = "$1" ]; }
# How many pixels of OUTPUT's GEOMETRY (output pixels) differ from the PNG EXPECTED.
differing_on() {  # NAME OUTPUT GEOMETRY EXPECTED
    screenshot "$1" "$2"
    convert "$RESULTS/$1.png" -crop "$3" +repage "$RESULTS/$1-crop.png"
    compare -metric AE "$RESULTS/$1-crop.png" "$4" null: 2>&1
}

# NAME's window's kind in sway's tree: con (tiled) or floating_con; empty while there is none.
window_kind() {
    sway_tree | python3 -c '
import json, sys
def walk(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c)
print(" ".join(n["type"] for n in walk(json.load(sys.stdin)) if n.get("app_id") == sys.argv[1]))' "$1"
}
# Its fixed size makes sway float it at first.
tile() { sway_cmd "[app_id=\"^$1\$\"] floating disable" >/dev/null 2>&1; [ "$(window_kind "$1")" = con ]; }
# On each output a window that sway tiles over its whole workspace, beneath the pins.
for output in 1 2; do
    sway_cmd focus output HEADLESS-$output >/dev/null
    start_bg tiled-$output env QT_QPA_PLATFORM=wayland QT_WAYLAND_DISABLE_WINDOWDECORATION=1 \
        "$BIN/test_window" korvani-tiled-$output tiled-$output $((4 + output)) 1920 1080
    wait_for_line "$RESULTS/tiled-$output.log" painted || fail "the tiled window $output did not paint"
    WAIT_SECONDS=5 wait_for tile korvani-tiled-$output || fail "sway did not tile the window $output: $(views)"
done
open_window korvani-test-a 1 200 150 900 600
open_window korvani-test-b 2 2100 100 1000 700
start_korvani

# RUN OUTPUT SCALE X Y W H: a drag over that region (layout points), pinned with F3.
pin_case() {
    local run=$1 output=$2 s=$3 x=$4 y=$5 w=$6 h=$7 ox=0
    [ "$output" = HEADLESS-2 ] && ox=1920
    local pixels="$((w * s))x$((h * s))+$(((x - ox) * s))+$((y * s))"
    local tiled=korvani-tiled-${output#HEADLESS-} window=korvani-test-a
    [ "$output" = HEADLESS-2 ] && window=korvani-test-b
    # Window a or b, floating, lies under the selection; the tiled window has the focus.
    sway_cmd "[app_id=\"^$window\$\"] move absolute position $((x - 50)) $((y - 50)), focus" >/dev/null
    sway_cmd "[app_id=\"^$tiled\$\"] focus" >/dev/null
    pointer_to 3830 1070
    sleep 0.3
    screenshot "$run-before" "$output"
    convert "$RESULTS/$run-before.png" -crop "$pixels" +repage "$RESULTS/$run-expected.png"
    relaunch "$run"
    drag "$x" "$y" $((x + w)) $((y + h))
    sleep 0.3
    key -k F3
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: F3 did not end the capture: $(views)"
    WAIT_SECONDS=5 wait_for pins_are 1
    local con px py pw ph floating sticky visible
    read -r con px py pw ph floating sticky visible <<<"$(pin_views | tail -1)"
    [ -n "$con" ] || fail "$run: no pin appeared: $(views) $(tail -5 "$KORVANI_LOG")"
    [ "$floating $sticky" = "True True" ] || fail "$run: the pin is not floating and sticky: $(pin_views)"
    [ "$px $py $pw $ph" = "$x $y $w $h" ] || fail "$run: the pin is at $px $py $pw $ph, not at the selection's $x $y $w $h"
    # The capture's end gave the focus back, as after a copy, although the pin stays.
    WAIT_SECONDS=3 wait_for focused_is "$tiled" || fail "$run: the focus did not go back to $tiled: $(views)"
    # What lay beneath goes: the pin alone shows the selection now.
    sway_cmd "[app_id=\"^$window\$\"] move absolute position $((ox + 1500)) 900" >/dev/null
    # The software cursor is in grim's pictures: parked away from the pin.
    pointer_to 3830 1070
    sleep 0.3
    local differ
    differ=$(differing_on "$run-pinned" "$output" "$pixels" "$RESULTS/$run-expected.png")
    [ "$differ" = 0 ] || fail "$run: the pin does not show the selection's pixels ($differ differ, $run-pinned.png)"

    # The tiled window taking the focus later stays beneath it.
    sway_cmd "[app_id=\"^$tiled\$\"] focus" >/dev/null
    sleep 0.5
    [ "$(window_kind "$tiled")" = con ] || fail "$run: the window to focus is not tiled: $(views)"
    [ "$(focused_app)" = "$tiled" ] || fail "$run: the tiled window did not take the focus: $(views)"
    pointer_to 3830 1070
    differ=$(differing_on "$run-covered" "$output" "$pixels" "$RESULTS/$run-expected.png")
    [ "$differ" = 0 ] || fail "$run: a window focused later covers the pin ($differ pixels differ, $run-covered.png)"

    # Ctrl+C on the pin: the PNG it shows, at the output's full resolution.
    pointer_to $((x + 20)) $((y + 20))
    click
    sleep 0.3
    key -M ctrl c -m ctrl
    sleep 0.5
    clip_read image/png "$RESULTS/$run-copied.png" || fail "$run: Ctrl+C on the pin put no image/png on the clipboard"
    differ=$(compare -metric AE "$RESULTS/$run-copied.png" "$RESULTS/$run-expected.png" null: 2>&1)
    [ "$differ" = 0 ] || fail "$run: the pin's copy is not the selection ($differ pixels differ)"

    # A drag moves it, by the compositor; a notch of the wheel makes it 125 %.
    drag $((x + 30)) $((y + 30)) $((x + 130)) $((y + 70))
    sleep 0.5
    read -r con px py pw ph floating sticky visible <<<"$(pin_views | tail -1)"
    [ "$px $py" = "$((x + 100)) $((y + 40))" ] || fail "$run: dragged by 100,40 the pin is at $px,$py (was $x,$y)"
    input_cmd scroll -1
    sleep 0.5
    read -r con px py pw ph floating sticky visible <<<"$(pin_views | tail -1)"
    [ "$pw $ph" = "$((w * 5 / 4)) $((h * 5 / 4))" ] || fail "$run: one notch up made the pin $pw x $ph, not 125 %"
    screenshot "$run-zoomed" "$output"

    key -k Escape
    WAIT_SECONDS=5 wait_for pins_are 0 || fail "$run: Escape did not close the pin: $(pin_views)"
    echo "$run: ${w}x$h at $x,$y on $output (scale $s)"
}

pin_case scale2 HEADLESS-1 2 400 300 520 360
pin_case scale1 HEADLESS-2 1 2300 200 480 320

# Two pins at once, and they go with the program. The first over floating window a,
# which had the focus: given it back, a would rise over the pin.
sway_cmd '[app_id="^korvani-test-a$"] move absolute position 200 150, focus' >/dev/null
relaunch two
drag 300 200 500 400
key -k F3
WAIT_SECONDS=5 wait_for overlays_gone || fail "two: F3 did not end the capture"
relaunch two-b
drag 2200 500 2400 700
key -k F3
WAIT_SECONDS=5 wait_for pins_are 2 || fail "two: not two pins: $(pin_views)"
sleep 1.2  # the layout is given back once the overlays have gone
[ "$(pin_views | awk '$2 == 300 { print $9 }')" = True ] || fail "two: window a rose over the pin: $(pin_views) $(views)"
# Sticky: shown on the workspace switched to.
sway_cmd workspace number 7 >/dev/null
sleep 0.5
[ "$(pin_views | awk '$8 == "True"' | wc -l)" = 2 ] || fail "two: the pins stayed behind on the other workspace: $(pin_views)"
screenshot two-pins HEADLESS-1
stop_bg "$KORVANI_PID"
WAIT_SECONDS=5 wait_for pins_are 0 || fail "a pin outlived korvani: $(views)"
