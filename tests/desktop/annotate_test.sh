# shellcheck shell=bash
# Annotating with the toolbar, as a user does: drag a region, pick the rectangle,
# the next colour, text and mosaic from the toolbar by clicking their buttons, draw
# with the pointer and type, undo and redo with the keys, and copy with Return. The
# PNG on the clipboard must have the selection's pixel size, carry each mark where
# the overlay showed it, and be the frozen screen everywhere else. Once on monitor L
# at scale 2 and once on monitor R at scale 1, in the same capture session.
# Sourced by harness.sh (monitors L and R of 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert

# Detailed pictures under both selections: a shifted mark or a smeared mosaic shows.
"$convert" -size 1000x700 -seed 7 plasma:fractal "$RESULTS/left.png"
"$convert" -size 1000x700 -seed 11 plasma:fractal "$RESULTS/right.png"
start_bg left-picture /usr/bin/display -title left-picture -geometry +200+150 "$RESULTS/left.png"
start_bg right-picture /usr/bin/display -title right-picture -geometry +1800+150 "$RESULTS/right.png"
wait_for_window left-picture >/dev/null || fail "the left picture did not appear"
wait_for_window right-picture >/dev/null || fail "the right picture did not appear"
xsetroot -solid '#305030'
sleep 0.7

start_korvani QT_SCREEN_SCALE_FACTORS="L=2;R=1"

alive() { kill -0 "$KORVANI_PID" 2>/dev/null || fail "$1: korvani is gone: $(tail -5 "$KORVANI_LOG")"; }

# A left-button drag in small steps, as a hand makes it.
drag() {  # X0 Y0 X1 Y1
    xdotool mousemove "$1" "$2"
    sleep 0.1
    xdotool mousedown 1
    for i in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $(($1 + ($3 - $1) * i / 8)) $(($2 + ($4 - $2) * i / 8))
        sleep 0.03
    done
    xdotool mouseup 1
    sleep 0.3
}

crop() { "$convert" "$1" -crop "$2" +repage "$3"; }
differing() { compare -fuzz "$3" -metric AE "$1" "$2" null: 2>&1; }
# IMAGE with the rectangles "X0,Y0 X1,Y1" painted black, into OUT.
masked() {  # IMAGE OUT BOX...
    local image=$1 out=$2 box draws=()
    shift 2
    for box in "$@"; do draws+=(-draw "rectangle $box"); done
    "$convert" "$image" -fill black "${draws[@]}" "$out"
}

# RUN MONITOR_X SCALE SX SY: a selection of 800x480 pixels whose top-left corner is
# SX,SY on the screen, on the monitor starting at MONITOR_X with SCALE. All mark
# positions are pixels from the selection's corner, so they are the PNG's too.
annotate_and_copy() {
    local run=$1 mx=$2 s=$3 sx=$4 sy=$5
    local sw=800 sh=480
    # The toolbar (in points): 520 wide, right-aligned with the selection unless the
    # monitor's left edge stops it, its buttons' centres 27 below the selection and
    # 31 apart from 20 in.
    local right=$(((sx - mx + sw) / s)) bar_x
    bar_x=$((right - 520))
    [ $bar_x -lt 0 ] && bar_x=0
    local bar_y=$((sy + sh + 27 * s))
    button() { echo $((mx + (bar_x + 20 + 31 * $1) * s)); }  # 0 adjust, 1 rectangle, 5 text, 6 mosaic, 7 colour

    xdotool mousemove $((mx + 40)) 60
    sleep 0.2
    screenshot "$run-frozen"
    relaunch "$run"
    sleep 0.3
    drag "$sx" "$sy" $((sx + sw)) $((sy + sh))
    screenshot "$run-selected"

    click_at "$(button 1)" "$bar_y"
    drag $((sx + 60)) $((sy + 60)) $((sx + 260)) $((sy + 200))
    click_at "$(button 7)" "$bar_y"
    click_at "$(button 5)" "$bar_y"
    click_at $((sx + 320)) $((sy + 80))
    xdotool type --delay 30 "Korvani 42"
    key Return
    click_at "$(button 6)" "$bar_y"
    drag $((sx + 420)) $((sy + 240)) $((sx + 740)) $((sy + 440))
    alive "$run: drawing"

    # Pixel boxes, "X0,Y0 X1,Y1" from the selection's corner: the rectangle with its
    # line, the text from the click to well past its end, the mosaic area.
    local rect_box="$((60 - 4 * s)),$((60 - 4 * s)) $((260 + 4 * s)),$((200 + 4 * s))"
    local text_box="$((320 - 4 * s)),$((80 - 4 * s)) $((320 + 200 * s)),$((80 + 31 * s))"
    local mosaic_box="418,238 742,442"
    local mosaic_crop=320x200+$((sx + 420))+$((sy + 240))

    # The keys reach the overlay: Ctrl+Z takes the mosaic away, Ctrl+Shift+Z brings it back.
    crop "$RESULTS/$run-frozen.png" "$mosaic_crop" "$RESULTS/$run-mosaic-frozen.png"
    mosaic_on_screen() {  # SHOT: a fresh screenshot differs from the frozen one in the mosaic area
        screenshot "$run-$1"
        crop "$RESULTS/$run-$1.png" "$mosaic_crop" "$RESULTS/$run-mosaic-$1.png"
        [ "$(differing "$RESULTS/$run-mosaic-$1.png" "$RESULTS/$run-mosaic-frozen.png" 0)" -gt 1000 ]
    }
    mosaic_off_screen() { ! mosaic_on_screen "$1"; }
    WAIT_SECONDS=5 wait_for mosaic_on_screen drawn || fail "$run: the mosaic does not show on the overlay ($run-drawn.png)"
    key ctrl+z
    WAIT_SECONDS=5 wait_for mosaic_off_screen undone || fail "$run: Ctrl+Z left the mosaic on screen ($run-undone.png)"
    key ctrl+shift+z
    WAIT_SECONDS=5 wait_for mosaic_on_screen annotated ||
        fail "$run: Ctrl+Shift+Z did not bring the mosaic back ($run-annotated.png)"

    key Return
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Return did not end the capture"
    alive "$run: the copy"
    local png=$RESULTS/$run-copied.png
    clip_read image/png "$png" || fail "$run: the clipboard holds no image/png"
    [ "$(identify -format %wx%h "$png")" = ${sw}x$sh ] ||
        fail "$run: the PNG is $(identify -format %wx%h "$png"), not the selection's ${sw}x$sh pixels"

    local frozen=$RESULTS/$run-frozen-selection.png shown=$RESULTS/$run-shown-selection.png
    crop "$RESULTS/$run-frozen.png" "${sw}x$sh+$sx+$sy" "$frozen"
    crop "$RESULTS/$run-annotated.png" "${sw}x$sh+$sx+$sy" "$shown"

    # Away from the marks: exactly the frozen screen.
    masked "$png" "$RESULTS/$run-png-rest.png" "$rect_box" "$text_box" "$mosaic_box"
    masked "$frozen" "$RESULTS/$run-frozen-rest.png" "$rect_box" "$text_box" "$mosaic_box"
    local off
    off=$(differing "$RESULTS/$run-png-rest.png" "$RESULTS/$run-frozen-rest.png" 0)
    [ "$off" = 0 ] || fail "$run: $off pixels away from the marks differ from the frozen screen"

    # Each mark: drawn into the PNG, and as the overlay showed it (text edges are
    # smoothed a little differently on screen, hence the fuzz).
    local name box x0 y0 x1 y1 geometry drawn
    for name in rect text mosaic; do
        box=${name}_box
        IFS=', ' read -r x0 y0 x1 y1 <<<"${!box}"
        geometry=$((x1 - x0))x$((y1 - y0))+$x0+$y0
        crop "$png" "$geometry" "$RESULTS/$run-$name-png.png"
        crop "$shown" "$geometry" "$RESULTS/$run-$name-shown.png"
        crop "$frozen" "$geometry" "$RESULTS/$run-$name-frozen.png"
        drawn=$(differing "$RESULTS/$run-$name-png.png" "$RESULTS/$run-$name-frozen.png" 0)
        [ "$drawn" -gt 300 ] || fail "$run: the $name mark is missing from the PNG ($drawn pixels changed)"
        off=$(differing "$RESULTS/$run-$name-png.png" "$RESULTS/$run-$name-shown.png" 10%)
        [ "$off" = 0 ] || fail "$run: the $name mark in the PNG differs from the overlay's in $off pixels"
    done

    # Blocks of 12 points: at most one colour per block the area's inside touches.
    local colours most
    colours=$("$convert" "$RESULTS/$run-mosaic-png.png" -crop 312x192+6+6 +repage -unique-colors -format %w info:)
    most=$(((312 / (12 * s) + 2) * (192 / (12 * s) + 2)))
    [ "$colours" -le "$most" ] || fail "$run: the mosaic has $colours colours, more than its $most blocks"
}

annotate_and_copy scale2 0 2 300 260
annotate_and_copy scale1 1600 1 1900 260
