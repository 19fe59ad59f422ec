# shellcheck shell=bash
# The backend on a bare X server: no window manager, no tray, no shared memory.
# Pictures come through plain image requests, and the window list from the root's
# children.
# harness: KORVANI_WM=none
# harness: KORVANI_TRAY=0
# harness: KORVANI_XVFB_ARGS=-extension MIT-SHM
probe=$KORVANI_BUILD/tests/desktop/services_probe
[ -x "$probe" ] || fail "services_probe is not built in $KORVANI_BUILD"
convert=/usr/bin/convert
xdpyinfo | grep -q MIT-SHM && fail "the X server still offers MIT-SHM"

"$convert" -size 300x200 gradient:yellow-green "$RESULTS/gradient.png"
start_bg picture /usr/bin/display -title bare-picture -geometry +1500+100 "$RESULTS/gradient.png"
window=$(wait_for_window bare-picture) || fail "the test picture did not appear"
sleep 0.3

windows=$("$probe" windows) || fail "probe windows failed"
echo "$windows"
info=$(xwininfo -id "$window")
x=$(echo "$info" | awk '/Absolute upper-left X/ { print $NF }')
y=$(echo "$info" | awk '/Absolute upper-left Y/ { print $NF }')
w=$(echo "$info" | awk '/Width:/ { print $NF }')
h=$(echo "$info" | awk '/Height:/ { print $NF }')
# xwininfo's corner is outside the border already; the size is inside it.
b=$(echo "$info" | awk '/Border width:/ { print $NF }')
w=$((w + 2 * b)) h=$((h + 2 * b))
echo "$windows" | grep -qx "window layer normal alpha 1 bounds $x $y $w $h pid none name bare-picture" ||
    fail "without a window manager the picture is not listed as a normal window with bounds $x $y $w $h"

mkdir -p "$RESULTS/pictures"
"$probe" capture "$RESULTS/pictures" >"$RESULTS/capture.log" || fail "probe capture: $(cat "$RESULTS/capture.log")"
cat "$RESULTS/capture.log"
import -window root "$RESULTS/root.png"
for monitor in "1 1600x1080+0+0" "2 1600x1080+1600+0"; do
    read -r number geometry <<<"$monitor"
    "$convert" "$RESULTS/root.png" -crop "$geometry" +repage "$RESULTS/root-$number.png"
    for route in sync async; do
        differing=$(compare -metric AE "$RESULTS/pictures/$route-$number.png" "$RESULTS/root-$number.png" null: 2>&1)
        [ "$differing" = 0 ] || fail "$route picture of monitor $number differs from import in $differing pixels"
    done
done
