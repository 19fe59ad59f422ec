# shellcheck shell=bash
# What leaves the program on sway: a window clicked on the overlay and copied (Return)
# is on the clipboard as a PNG of exactly its pixels, at the output's full resolution,
# on either output; a region dragged and stored (Ctrl+Shift+C) lies in the private
# folder with its path on the clipboard. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

open_window korvani-test-a 1 200 150 600 400
open_window korvani-test-b 2 2300 300 500 350
start_korvani

# FILE equals the crop X,Y,W,H (output pixels) of the output's frozen picture RUN.
same_pixels() {  # FILE RUN OUTPUT X Y W H
    local file=$1 run=$2 output=$3 geometry="$6x$7+$4+$5" differing size
    convert "$RESULTS/$run-before-$output.png" -crop "$geometry" +repage "$RESULTS/$run-expected.png"
    size=$(identify -format '%wx%h' "$file" 2>&1)
    [ "$size" = "$6x$7" ] || fail "$run: the picture is $size, not the $6x$7 pixels of the selection"
    differing=$(compare -metric AE "$file" "$RESULTS/$run-expected.png" null: 2>&1)
    [ "$differing" = 0 ] || fail "$run: the picture is not the frozen $geometry of $output ($differing pixels differ)"
}
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ]; }

start_capture() {
    pointer_to 3830 1070
    screenshot "$1-before-HEADLESS-1" HEADLESS-1
    screenshot "$1-before-HEADLESS-2" HEADLESS-2
    relaunch "$1"
}

# ---- a clicked window, copied: its pixels at the output's resolution ---------------
# Each case: window, its output, the output's scale.
while read -r window output s; do
    run=copy-$window
    read -r x y w h <<<"$(window_rect "$window")"
    ox=0
    [ "$output" = HEADLESS-2 ] && ox=1920
    start_capture "$run"
    pointer_to $((x + w / 2)) $((y + h / 2))
    sleep 0.3
    click
    sleep 0.3
    key -k Return
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Return did not end the capture: $(views)"
    offers_png() { as_user wl-paste --list-types | grep -qx image/png; }
    WAIT_SECONDS=5 wait_for offers_png ||
        fail "$run: the clipboard offers no image/png: $(as_user wl-paste --list-types 2>&1)"
    clip_read image/png "$RESULTS/$run.png" || fail "$run: wl-paste could not read the image/png"
    is_png "$RESULTS/$run.png" || fail "$run: the clipboard's image/png is no PNG"
    same_pixels "$RESULTS/$run.png" "$run" "$output" $(((x - ox) * s)) $((y * s)) $((w * s)) $((h * s))
    echo "$run: $(identify -format '%wx%h' "$RESULTS/$run.png") from $output, equal to the frozen window"
done <<'CASES'
korvani-test-a HEADLESS-1 2
korvani-test-b HEADLESS-2 1
CASES

# ---- a dragged region, stored: the file in the private folder, its path copied -----
run=region
start_capture "$run"
drag 1000 600 1300 800
sleep 0.3
screenshot "$run-selected" HEADLESS-1
key -M ctrl -M shift c -m shift -m ctrl
WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Ctrl+Shift+C did not end the capture: $(views)"
clip_read text/plain "$RESULTS/$run-path.txt" || fail "$run: the clipboard holds no text"
path=$(cat "$RESULTS/$run-path.txt")
folder=$KORVANI_TMP/.korvani-images
case "$path" in
    "$folder"/*.png) ;;
    *) fail "$run: the clipboard holds \"$path\", not a picture in $folder" ;;
esac
{ [ -f "$path" ] && [ ! -L "$path" ]; } || fail "$run: the stored picture $path is not a file"
[ "$(stat -c %a "$folder")" = 700 ] || fail "$run: the store's folder is $(stat -c %a "$folder"), not private"
[ "$(stat -c %U "$path")" = "$WL_USER" ] || fail "$run: the stored picture belongs to $(stat -c %U "$path")"
is_png "$path" || fail "$run: the stored picture is no PNG"
# The drag went from 1000,600 to 1300,800 logical on the scale-2 output.
same_pixels "$path" "$run" HEADLESS-1 2000 1200 600 400
echo "$run: $path, $(identify -format '%wx%h' "$path"), equal to the frozen region"
stop_bg "$KORVANI_PID"
