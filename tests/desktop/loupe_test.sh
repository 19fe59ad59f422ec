# shellcheck shell=bash
# The loupe and the colour keys on the program itself, over a text-like screen on
# monitor L and a photo-like one on R, at scale 1 and with both monitors at scale 2:
# the loupe beside the pointer magnifies the frozen pixels exactly; C and Shift+C put
# the colour under it on the clipboard as text; the arrow keys move the pointer one
# device pixel; C reads the monitor the pointer went on to; and a copy made while the
# loupe lies over the selection is exactly the frozen pixels. Sourced by harness.sh
# (monitors L and R of 1600x1080 side by side, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert
picture=$KORVANI_BUILD/tests/desktop/screen_picture
[ -x "$picture" ] || fail "screen_picture is not built in $KORVANI_BUILD"

"$picture" text 1600 1080 "$RESULTS/text.png" || fail "no text-like screen"
"$picture" photo 1600 1080 "$RESULTS/photo.png" || fail "no photo-like screen"
"$convert" "$RESULTS/text.png" "$RESULTS/photo.png" +append "$RESULTS/desktop.png"
/usr/bin/display -window root "$RESULTS/desktop.png"
sleep 0.5

# The colour of one pixel of a picture: "#RRGGBB" or "R, G, B".
hex_at() { "$convert" "$1" -crop "1x1+$2+$3" -depth 8 txt:- | awk 'NR == 2 { print $3 }'; }
rgb_at() { "$convert" "$1" -crop "1x1+$2+$3" -depth 8 txt:- | awk -F'[()]' 'NR == 2 { gsub(",", ", ", $2); print $2 }'; }
# True when every pixel of the W x H block at X,Y of a picture is COLOUR (#RRGGBB).
block_is() {  # FILE X Y W H COLOUR
    [ "$("$convert" "$1" -crop "$4x$5+$2+$3" -depth 8 txt:- | awk 'NR > 1 { print $3 }' | sort -u)" = "$6" ]
}

# Copies with KEY and checks the clipboard's text against EXPECTED.
copied() {  # RUN KEY EXPECTED
    xclip -selection clipboard -i /dev/null
    key "$2"
    sleep 0.3
    clip_read text/plain "$RESULTS/$1.txt" || fail "$1: nothing on the clipboard after $2"
    [ "$(cat "$RESULTS/$1.txt")" = "$3" ] || fail "$1: $2 copied '$(cat "$RESULTS/$1.txt")', expected '$3'"
}

open_capture() {  # RUN X Y: the pointer at X,Y (screen pixels), the hot key, the overlays
    xdotool mousemove "$2" "$3"
    sleep 0.2
    key ctrl+shift+a
    WAIT_SECONDS=10 wait_for overlays_shown || fail "$1: no overlays after the hot key"
    sleep 0.4
    # A small move and back, as a hand's, so the overlay hears of the pointer.
    xdotool mousemove "$(($2 + 1))" "$3"
    sleep 0.05
    xdotool mousemove "$2" "$3"
    sleep 0.4
}

# One run at SCALE (points are SCALE screen pixels on both monitors).
run() {  # NAME SCALE ENV...
    local name=$1 scale=$2
    shift 2
    start_korvani "$@"
    local gap=$((20 * scale)) cells centre
    cells=$([ "$scale" = 2 ] && echo 37 || echo 19)
    centre=$(((cells - 1) / 2))

    for screen in text photo; do
        local x=400 y=300 sx=400
        [ "$screen" = photo ] && sx=$((1600 + x))
        open_capture "$name-$screen" "$sx" "$y"
        screenshot "$name-$screen"
        # The loupe sits GAP pixels right of and below the pointer's pixel, in cells of
        # 8 x 8 screen pixels; its middle cell is the pixel under the pointer.
        local lx=$((sx + gap)) ly=$((y + gap)) colour probe
        colour=$(hex_at "$RESULTS/$screen.png" "$x" "$y")
        block_is "$RESULTS/$name-$screen.png" $((lx + centre * 8)) $((ly + centre * 8)) 8 8 "$colour" ||
            fail "$name-$screen: the loupe's middle is not an 8x8 square of $colour (see $name-$screen.png)"
        # Another pixel, off the crosshair: three up and four to the left.
        probe=$(hex_at "$RESULTS/$screen.png" $((x - 4)) $((y - 3)))
        block_is "$RESULTS/$name-$screen.png" $((lx + (centre - 4) * 8)) $((ly + (centre - 3) * 8)) 8 8 "$probe" ||
            fail "$name-$screen: the loupe does not show the pixel at $((x - 4)),$((y - 3)) as an 8x8 square of $probe"
        "$convert" "$RESULTS/$name-$screen.png" -crop "$((cells * 8 + 60 * scale))x$((cells * 8 + 140 * scale))+$((sx - 30 * scale))+$((y - 30 * scale))" +repage \
            "$RESULTS/$name-$screen-loupe.png"

        copied "$name-$screen-hex" c "$colour"
        copied "$name-$screen-rgb" shift+c "$(rgb_at "$RESULTS/$screen.png" "$x" "$y")"
        # One device pixel at a time, the overlay's own pointer exact even where the
        # real one moves by whole points only.
        key Right
        sleep 0.2
        copied "$name-$screen-right" c "$(hex_at "$RESULTS/$screen.png" $((x + 1)) "$y")"
        key shift+Down
        sleep 0.2
        copied "$name-$screen-down" c "$(hex_at "$RESULTS/$screen.png" $((x + 1)) $((y + 10)))"
        if [ "$scale" = 1 ]; then
            local at
            at=$(xdotool getmouselocation | awk '{ print $1 "," $2 }' | tr -d 'xy:')
            [ "$at" = "$((sx + 1)),$((y + 10))" ] || fail "$name-$screen: the pointer is at $at, not at $((sx + 1)),$((y + 10))"
        fi
        key Escape
        WAIT_SECONDS=10 wait_for overlays_gone || fail "$name-$screen: Escape left the overlays up"
    done

    # The keyboard stays with L while the pointer goes over R: C reads R.
    open_capture "$name-across" 800 500
    xdotool mousemove 2500 600
    sleep 0.4
    copied "$name-across" c "$(hex_at "$RESULTS/photo.png" 900 600)"
    key Escape
    WAIT_SECONDS=10 wait_for overlays_gone || fail "$name-across: Escape left the overlays up"

    # A selection reaching the monitor's far corner, its edge moved by a key: the
    # loupe turns into the selection, and the copy still has only the frozen pixels.
    open_capture "$name-export" 900 500
    drag 900 500 1590 1070
    key ctrl+Left
    sleep 0.3
    screenshot "$name-export"
    # Inside the selection, away from its outline and handles, only the loupe differs
    # from the frozen screen.
    local inner=$((10 * scale)) shown
    "$convert" "$RESULTS/$name-export.png" -crop "$((689 - 2 * inner))x$((570 - 2 * inner))+$((900 + inner))+$((500 + inner))" +repage "$RESULTS/$name-export-inside.png"
    "$convert" "$RESULTS/text.png" -crop "$((689 - 2 * inner))x$((570 - 2 * inner))+$((900 + inner))+$((500 + inner))" +repage "$RESULTS/$name-export-frozen.png"
    shown=$(compare -metric AE "$RESULTS/$name-export-inside.png" "$RESULTS/$name-export-frozen.png" null: 2>&1)
    [ "${shown%% *}" -gt 5000 ] 2>/dev/null || fail "$name-export: no loupe over the selection to test with ($shown pixels differ; see $name-export.png)"
    xclip -selection clipboard -i /dev/null
    key Return
    WAIT_SECONDS=10 wait_for overlays_gone || fail "$name-export: Return did not copy"
    clip_read image/png "$RESULTS/$name-export-copy.png" || fail "$name-export: no PNG on the clipboard"
    "$convert" "$RESULTS/text.png" -crop 689x570+900+500 +repage "$RESULTS/$name-export-expected.png"
    local differ
    differ=$(compare -metric AE "$RESULTS/$name-export-copy.png" "$RESULTS/$name-export-expected.png" "$RESULTS/$name-export-diff.png" 2>&1)
    [ "$differ" = 0 ] || fail "$name-export: $differ pixels of the copy are not the frozen ones (see $name-export-diff.png)"

    stop_bg "$KORVANI_PID"
}

run scale1 1
run scale2 2 QT_SCREEN_SCALE_FACTORS="L=2;R=2"
