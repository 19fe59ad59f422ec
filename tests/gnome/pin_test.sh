# shellcheck shell=bash
# A pin on GNOME without our shell extension, where no program may keep a window
# above the others: the toolbar's pin button turns the selection into a window of exactly its size showing exactly its pixels, and the pin
# says on itself, for a few seconds, that it cannot stay on top here. Sourced by
# harness.sh.
[ -x "$KORVANI_BIN" ] || fail "korvani is not built in $KORVANI_BUILD"
set_permission yes || fail "could not seed the screenshot permission"
start_bg pattern "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-a 1500 900 1
sleep 1.5
start_korvani pin
shot pin-before || fail "no picture through the portal: $(tail -2 "$RESULTS/shots.log")"
relaunch pin
WAIT_SECONDS=20 wait_for both_overlays || fail "no overlay over each monitor: $(on_shell windows "$KORVANI_PID")"
sleep 0.5
on_shell drag 300 200 900 600
sleep 0.3
# The pin button: thirteenth of the bar's buttons, 31 apart from 20 in, the bar (551
# wide) right-aligned under the selection.
on_shell drag $((900 - 551 + 20 + 31 * 12)) 627 $((900 - 551 + 20 + 31 * 12)) 627
WAIT_SECONDS=5 wait_for no_overlay || fail "the pin button did not end the capture: $(on_shell windows "$KORVANI_PID")"
pin_frame() { on_shell windows "$KORVANI_PID" | awk '$5 == "钉图" { print $1, $2, $3, $4 }'; }
pin_up() { [ -n "$(pin_frame)" ]; }
WAIT_SECONDS=5 wait_for pin_up
read -r px py pw ph <<<"$(pin_frame)"
[ -n "$px" ] || fail "no pin appeared: $(on_shell windows "$KORVANI_PID") $(tail -3 "$KORVANI_LOG")"
[ "$pw $ph" = "600 400" ] || fail "the pin is ${pw}x$ph, not the selection's 600x400"

# PICTURE's pin at PX,PY against the selection at 300,200 of the picture from before:
# exactly equal outside the notice's corner; inside it, darkened (NOTICE=1) or equal.
check_pin() {  # NAME NOTICE
    stage "$1" || return 1
    "$PYTHON" - "$RESULTS/$1.ppm" "$RESULTS/pin-before.ppm" "$px" "$py" "$2" <<'PY'
import sys
def load(path):
    magic, width, height, depth, pixels = open(path, "rb").read().split(maxsplit=4)
    return int(width), pixels
sw, shown = load(sys.argv[1])
bw, before = load(sys.argv[2])
px, py, notice = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == "1"
corner = (0, 0, 360, 44)  # the notice box, 8 in from the pin's corner
differ = darker = 0
for y in range(400):
    for x in range(600):
        i, j = ((py + y) * sw + px + x) * 3, ((200 + y) * bw + 300 + x) * 3
        a, b = shown[i:i + 3], before[j:j + 3]
        if corner[0] <= x < corner[2] and corner[1] <= y < corner[3] and notice:
            darker += sum(a) < sum(b) * 0.6
        elif a != b:
            differ += 1
if differ:
    sys.exit(f"{differ} pixels of the pin differ from the selection")
if notice and darker < 1000:
    sys.exit(f"no notice in the pin's corner ({darker} pixels darkened)")
print("pin as the selection" + (f", notice over {darker} pixels" if notice else ""))
PY
}
WAIT_SECONDS=3 wait_for check_pin pin-notice 1 || fail "the pin does not say it cannot stay on top: $(check_pin pin-notice 1 2>&1)"
sleep 5
check_pin pin-later 0 >"$RESULTS/pin-later.txt" 2>&1 || fail "the notice did not go, or the pin is not the selection: $(cat "$RESULTS/pin-later.txt")"
echo "pin: ${pw}x$ph at $px,$py, with the notice, then without"
