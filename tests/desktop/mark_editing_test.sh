# shellcheck shell=bash
# Changing a mark already drawn, as a user does on the real overlay: draw a rectangle,
# choose no tool, click the rectangle's outline (its handles show), then drag it
# elsewhere, drag its bottom-right handle further out and undo the resize with Ctrl+Z,
# which lets go of the pick; a drag on the rectangle, no longer picked, moves the
# selection as it always did, and Return copies. The PNG must hold the rectangle where
# the move left it, at the size it was drawn, shifted by the selection's move, nothing
# where it was before or where the resize took it, and no handle. At scale 1 and 2 on
# monitor L. Sourced by harness.sh (monitors L and R of 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert

grey='#707070'
xsetroot -solid "$grey"

# "R G B" of the pixel X,Y of IMAGE.
rgb() { "$convert" "$1" -format "%[fx:int(255*u.p{$2,$3}.r)] %[fx:int(255*u.p{$2,$3}.g)] %[fx:int(255*u.p{$2,$3}.b)]" info:; }
is_white() { local r g b; read -r r g b <<<"$(rgb "$@")"; [ "$r" -gt 240 ] && [ "$g" -gt 240 ] && [ "$b" -gt 240 ]; }
is_red() { local r g b; read -r r g b <<<"$(rgb "$@")"; [ "$r" -gt 200 ] && [ "$g" -lt 110 ] && [ "$b" -lt 110 ]; }
# How many pixels of IMAGE are near white.
white_pixels() { "$convert" "$1" -colorspace Gray -threshold 94% -format '%[fx:int(mean*w*h+0.5)]' info:; }

# RUN SCALE: a selection of 800x480 pixels at 300,260 on monitor L at SCALE; every
# position below is in pixels from the selection's corner, so it is the PNG's too.
edit_and_copy() {
    local run=$1 s=$2 sx=300 sy=260 sw=800 sh=480
    local bar_x=$(((sx + sw) / s - 520)) bar_y=$((sy + sh + 27 * s))
    button() { echo $(((bar_x + 20 + 31 * $1) * s)); }  # 0 adjust, 1 rectangle
    at() { echo $((sx + $1)) $((sy + $2)); }

    relaunch "$run"
    sleep 0.3
    drag $sx $sy $((sx + sw)) $((sy + sh))
    click_at "$(button 1)" "$bar_y"
    # shellcheck disable=SC2046
    drag $(at 100 100) $(at 300 250)
    click_at "$(button 0)" "$bar_y"

    # A click on the top side, away from its middle handle, picks the rectangle:
    # round white handles at its corners. Only picked does it move under a drag.
    # shellcheck disable=SC2046
    click_at $(at 150 100)
    xdotool mousemove 5 5
    sleep 0.3
    screenshot "$run-picked"
    local corner
    for corner in "100 100" "300 100" "100 250" "300 250"; do
        # shellcheck disable=SC2046,SC2086
        is_white "$RESULTS/$run-picked.png" $(at $corner) ||
            fail "$run: no handle at the corner $corner of the picked rectangle ($run-picked.png)"
    done

    # Moved by (60, 40), to 160,140 - 360,290; then its bottom-right handle dragged
    # by (100, 40) and the resize undone.
    # shellcheck disable=SC2046
    drag $(at 150 100) $(at 210 140)
    # shellcheck disable=SC2046
    drag $(at 360 290) $(at 460 330)
    screenshot "$run-resized"
    # shellcheck disable=SC2046
    is_red "$RESULTS/$run-resized.png" $(at 460 200) || fail "$run: the handle did not resize the rectangle ($run-resized.png)"
    key ctrl+z
    sleep 0.4
    screenshot "$run-undone"
    # On the top side of the rectangle, not picked since the undo: the selection moves
    # 50 pixels to the left, the rectangle stays.
    # shellcheck disable=SC2046
    drag $(at 260 140) $(at 210 140)
    screenshot "$run-selection-moved"
    key Return
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Return did not end the capture"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$run: korvani is gone: $(tail -5 "$KORVANI_LOG")"

    local png=$RESULTS/$run-copied.png
    clip_read image/png "$png" || fail "$run: the clipboard holds no image/png"
    [ "$(identify -format %wx%h "$png")" = ${sw}x$sh ] ||
        fail "$run: the PNG is $(identify -format %wx%h "$png"), not the selection's ${sw}x$sh pixels"

    # The rectangle at 160,140 - 360,290 of the selection it was moved in, 50 pixels
    # further right in the one that moved left.
    local point
    for point in "210 215" "410 215" "310 140" "310 290"; do
        # shellcheck disable=SC2086
        is_red "$png" $point || fail "$run: no red outline at $point in the PNG, where the moves left the rectangle"
    done
    # Everything off the moved rectangle's outline is the frozen grey: nothing where it
    # was drawn, nothing where the undone resize took it, nothing the selection's move dragged along.
    local band=$((3 * s + 6)) off
    "$convert" "$png" +antialias -fill none -stroke black -strokewidth $band -draw "rectangle 210,140 410,290" "$RESULTS/$run-rest.png"
    "$convert" -size ${sw}x$sh "xc:$grey" +antialias -fill none -stroke black -strokewidth $band -draw "rectangle 210,140 410,290" \
        "$RESULTS/$run-expected-rest.png"
    off=$(compare -metric AE "$RESULTS/$run-rest.png" "$RESULTS/$run-expected-rest.png" null: 2>&1)
    [ "$off" = 0 ] || fail "$run: $off pixels away from the moved rectangle are not the frozen grey ($run-copied.png)"
    [ "$(white_pixels "$png")" = 0 ] || fail "$run: the PNG holds white pixels: a handle ($run-copied.png)"
    echo "$run: the rectangle moved to 160,140 - 360,290, its resize undone, the selection moved under it, no handle in the PNG"
}

start_korvani
edit_and_copy scale1 1
stop_bg "$KORVANI_PID"
start_korvani QT_SCREEN_SCALE_FACTORS="L=2;R=1"
edit_and_copy scale2 2
stop_bg "$KORVANI_PID"
