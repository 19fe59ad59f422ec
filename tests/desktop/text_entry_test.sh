# shellcheck shell=bash
# Typing a text mark on the real overlay: white text shows while it is typed and
# stays on the very pixels it was typed on when Return commits it. At scale 1 and 2 on monitor L. Sourced by harness.sh
# (monitors L and R of 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert

xsetroot -solid '#707070'

# The bounding box (WxH+X+Y) of the white text's pixels in IMAGE within AREA,
# whose top-left pixel is background: pixels mostly covered by the text,
# whatever the background (the field's backdrop or the grey picture).
ink_box() {  # IMAGE AREA
    "$convert" "$1" -crop "$2" +repage -colorspace Gray -fx '(u - p{0,0}) / (1.0001 - p{0,0})' \
        -threshold 70% png:- | white_box
}

# RUN SCALE: a selection of 800x480 pixels at 300,260 on monitor L at SCALE, the
# text tool and white (the colour button pressed four times), a click at 320,80 in
# the selection and "Korvani 42" typed.
type_and_commit() {
    local run=$1 s=$2 sx=300 sy=260 sw=800 sh=480
    local bar_x=$(((sx + sw) / s - 520)) bar_y=$((sy + sh + 27 * s))
    button() { echo $(((bar_x + 20 + 31 * $1) * s)); }
    relaunch "$run"
    sleep 0.3
    drag $sx $sy $((sx + sw)) $((sy + sh))
    local i
    for i in 1 2 3 4; do click_at "$(button 7)" "$bar_y"; done
    click_at "$(button 5)" "$bar_y"
    click_at $((sx + 320)) $((sy + 80))
    xdotool type --delay 30 "Korvani 42"
    sleep 0.3
    screenshot "$run-typing"
    key Return
    sleep 0.4
    screenshot "$run-committed"
    key Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Escape did not end the capture"

    # The first glyphs only, left of where the text cursor blinks, inside the field.
    local area=$((60 * s))x$((22 * s))+$((sx + 320))+$((sy + 80))
    local typing committed
    typing=$(ink_box "$RESULTS/$run-typing.png" "$area")
    committed=$(ink_box "$RESULTS/$run-committed.png" "$area")
    case $typing in 0x0*|"") fail "$run: nothing of the white text shows while it is typed ($run-typing.png)" ;; esac
    case $committed in 0x0*|"") fail "$run: the committed text does not show ($run-committed.png)" ;; esac
    [ "$typing" = "$committed" ] ||
        fail "$run: the text moved when it was committed: typed at $typing, committed at $committed (in $area)"
    echo "$run: white text at $typing while typed and after the commit"
}

start_korvani
type_and_commit scale1 1
stop_bg "$KORVANI_PID"
start_korvani QT_SCREEN_SCALE_FACTORS="L=2;R=1"
type_and_commit scale2 2
stop_bg "$KORVANI_PID"
