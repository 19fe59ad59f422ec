# shellcheck shell=bash
# The pictures taken in the program through wlr-screencopy are grim's pixels: a window
# clicked and copied (Return) equals grim's picture of it on an output at scale 2, 1
# and 1.5 and on one turned by 90 degrees; forced to grim, the same. No memory file of
# a capture stays mapped once it has ended, in korvani or in sway. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

# korvani's PATH for the in-process route: no grim, so that a capture that fell back
# to it would fail and show.
nogrim=$PRIVATE_HOME/no-grim
mkdir -p "$nogrim"
chown "$WL_USER:" "$nogrim"

# The outputs as the harness made them.
reset_outputs() {
    sway_cmd output HEADLESS-1 mode 3840x2160 scale 2 transform normal position 0 0 >/dev/null
    sway_cmd output HEADLESS-2 mode 1920x1080 scale 1 transform normal position 1920 0 >/dev/null
}
output_is() {  # NAME "MODE@SCALE TRANSFORM"
    [ "$(sway_cmd -t get_outputs -r | python3 -c '
import json, sys
o = [o for o in json.load(sys.stdin) if o["name"] == sys.argv[1]][0]
m = o["current_mode"]
print("%dx%d@%g %s" % (m["width"], m["height"], o["scale"], o["transform"]))' "$1")" = "$2" ]
}
# Memory files of screencopy that korvani still maps.
copies_mapped() { grep -c 'memfd:korvani-screencopy' "/proc/$KORVANI_PID/maps" 2>/dev/null; }
no_copies_mapped() { [ "$(copies_mapped)" = 0 ]; }
# The same in sway, which maps each buffer it copies an output into.
copies_mapped_by_sway() { grep -c 'memfd:korvani-screencopy' "/proc/$SWAY_PID/maps" 2>/dev/null; }
sway_maps_no_copies() { [ "$(copies_mapped_by_sway)" = 0 ]; }

# Each case: its name, the output, what sway is told for it, the mode, scale and
# transform it then has, and where on it (logical pixels, from its corner) the
# window goes and the pointer waits.
cases() {
    cat <<'CASES'
scale-2 HEADLESS-1 mode_3840x2160_scale_2 3840x2160@2 normal 300 200 1800 1000
scale-1 HEADLESS-2 mode_1920x1080_scale_1 1920x1080@1 normal 250 300 1850 1040
scale-1.5 HEADLESS-1 mode_2880x1620_scale_1.5 2880x1620@1.5 normal 300 200 1800 1000
turned-90 HEADLESS-2 transform_90 1920x1080@1 90 200 700 1000 1850
CASES
}

copy_window() {  # RUN OUTPUT OX PX PY SCALE: the window korvani-test-w copied from a capture
    local run=$1 output=$2 ox=$3 px=$4 py=$5 s=$6 x y w h differing
    read -r x y w h <<<"$(window_rect korvani-test-w)"
    pointer_to $((ox + px)) "$py"
    sleep 0.3
    screenshot "$run-before" "$output"
    relaunch "$run"
    pointer_to $((x + w / 2)) $((y + h / 2))
    sleep 0.3
    click
    sleep 0.3
    key -k Return
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Return did not end the capture: $(views)"
    offers_png() { as_user wl-paste --list-types | grep -qx image/png; }
    WAIT_SECONDS=5 wait_for offers_png || fail "$run: the clipboard offers no image/png"
    clip_read image/png "$RESULTS/$run.png" || fail "$run: wl-paste could not read the image/png"
    local geometry
    geometry=$(python3 -c 'import sys; s = float(sys.argv[5]); print("%dx%d+%d+%d" % tuple(round(float(v) * s) for v in sys.argv[1:5]))' \
        "$w" "$h" "$((x - ox))" "$y" "$s")
    convert "$RESULTS/$run-before.png" -crop "$geometry" +repage "$RESULTS/$run-expected.png"
    [ "$(identify -format '%wx%h' "$RESULTS/$run.png")" = "${geometry%%+*}" ] ||
        fail "$run: the copy is $(identify -format '%wx%h' "$RESULTS/$run.png"), not the window's ${geometry%%+*} pixels"
    differing=$(compare -metric AE "$RESULTS/$run.png" "$RESULTS/$run-expected.png" null: 2>&1)
    [ "$differing" = 0 ] || fail "$run: the copy is not grim's $geometry of $output ($differing pixels differ)"
    echo "$run: ${geometry%%+*} from $output, equal to grim's"
}

for route in screencopy grim; do
    if [ $route = screencopy ]; then
        start_korvani PATH="$nogrim"
    else
        start_korvani KORVANI_CAPTURE_ROUTE=grim
    fi
    while read -r name output setting mode transform wx wy px py; do
        run=$route-$name
        sway_cmd output "$output" ${setting//_/ } >/dev/null
        WAIT_SECONDS=5 wait_for output_is "$output" "$mode $transform" || fail "$run: $output did not become $mode $transform"
        read -r ox _ _ _ <<<"$(active_outputs | awk -v o="$output" '$1 == o { print $2, $3, $4, $5 }')"
        s=${mode#*@}
        open_window korvani-test-w 3 $((ox + wx)) "$wy" 500 350
        sleep 0.5
        copy_window "$run" "$output" "$ox" "$px" "$py" "$s"
        stop_bg "$BG_PID"
        reset_outputs
        WAIT_SECONDS=5 wait_for output_is HEADLESS-1 "3840x2160@2 normal" || fail "$run: HEADLESS-1 did not come back"
        WAIT_SECONDS=5 wait_for output_is HEADLESS-2 "1920x1080@1 normal" || fail "$run: HEADLESS-2 did not come back"
        sleep 0.5
    done < <(cases)
    ! grep -q 'screencopy:' "$KORVANI_LOG" || fail "$route: a capture failed on its route: $(grep 'screencopy:' "$KORVANI_LOG")"
    if [ $route = screencopy ]; then
        # What a capture took is given back once it has ended.
        WAIT_SECONDS=5 wait_for no_copies_mapped || fail "$route: $(copies_mapped) memory files of screencopy stay mapped"
        WAIT_SECONDS=5 wait_for sway_maps_no_copies ||
            fail "$route: sway still maps $(copies_mapped_by_sway) memory files of screencopy"
    fi
    stop_bg "$KORVANI_PID"
done
