# shellcheck shell=bash
# Pins on KWin: F3 turns the selection into a window at exactly its place and size,
# showing exactly the frozen pixels, that stays above a window opened and activated
# over it later (keep-above through a KWin script); Ctrl+C copies the same PNG, a
# drag moves it by the compositor, Escape closes it. One case on each output.
# Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$HERE/korvani_helpers.sh"
command -v wl-paste >/dev/null || fail "wl-paste is not installed (scripts/setup.sh installs wl-clipboard)"
convert=/usr/bin/convert
[ -x "$convert" ] || fail "ImageMagick's convert is not installed"
F3_KEY=61 ESCAPE_KEY=1 CTRL_KEY=29 C_KEY=46  # evdev

start_input
two_windows
start_korvani pin "$KORVANI_BIN"

# same_region PICTURE X Y W H BEFORE BX BY: PICTURE's rectangle X,Y,W,H (a ppm, or a
# whole png when X is "all") holds exactly BEFORE's rectangle of that size at BX,BY.
same_region() {
    "$PYTHON" - "$@" <<'PY'
import subprocess, sys
def load(path):
    if not path.endswith(".ppm"):
        path = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    else:
        path = open(path, "rb").read()
    magic, width, height, depth, pixels = path.split(maxsplit=4)
    return int(width), int(height), pixels
pw, ph, picture = load(sys.argv[1])
whole = sys.argv[2] == "all"
x, y = (0, 0) if whole else (int(sys.argv[2]), int(sys.argv[3]))
w, h = int(sys.argv[4]), int(sys.argv[5])
bw, _, before = load(sys.argv[6])
bx, by = int(sys.argv[7]), int(sys.argv[8])
if whole and (pw, ph) != (w, h):
    sys.exit(f"the picture is {pw}x{ph}, not {w}x{h}")
differ = 0
for row in range(h):
    got = picture[((y + row) * pw + x) * 3:((y + row) * pw + x + w) * 3]
    want = before[((by + row) * bw + bx) * 3:((by + row) * bw + bx + w) * 3]
    differ += sum(1 for i in range(0, len(want), 3) if got[i:i + 3] != want[i:i + 3])
if differ:
    sys.exit(f"{differ} pixels differ")
print(f"{w}x{h} exactly")
PY
}

# RUN OUTPUT WINDOW X Y W H "X Y W H": a drag over that region (global points) of
# WINDOW's output, pinned with F3; WINDOW goes back to its place, the last, after.
pin_case() {
    local run=$1 output=$2 window=$3 x=$4 y=$5 w=$6 h=$7 home=$8 ox=0
    [ "$output" = Virtual-1 ] && ox=1920
    input_cmd move $((ox + 1900)) 1060
    sleep 0.3
    shot "$run-before" "$output" || fail "$run: no picture of $output"
    relaunch "$run"
    sleep 1.5
    input_cmd move "$x" "$y"
    input_cmd press
    local i
    for i in 1 2 3 4 5 6; do input_cmd move $((x + w * i / 6)) $((y + h * i / 6)); sleep 0.03; done
    input_cmd release
    sleep 0.3
    input_cmd key "$F3_KEY"
    input_cmd move $((ox + 1900)) 1060
    sleep 1.5
    # What lay beneath goes: the pin alone shows the selection there now.
    place_window "$window" $((ox + 1000)) 900 400 150
    sleep 0.7
    shot "$run-pinned" "$output"
    same_region "$RESULTS/$run-pinned.ppm" $((x - ox)) "$y" "$w" "$h" "$RESULTS/$run-before.ppm" $((x - ox)) "$y" \
        >"$RESULTS/$run-pinned.txt" 2>&1 ||
        fail "$run: no pin of exactly the selection at $x,$y: $(cat "$RESULTS/$run-pinned.txt") $(tail -3 "$KORVANI_LOG")"

    # A window opened over it later, and active, stays beneath it.
    start_bg "$run-cover" "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-cover 900 700 9
    local cover=$BG_PID
    sleep 1.5
    place_window korvani-test-cover $((x - 100)) $((y - 50)) 900 700
    sleep 0.7
    shot "$run-covered" "$output"
    same_region "$RESULTS/$run-covered.ppm" $((x - ox)) "$y" "$w" "$h" "$RESULTS/$run-before.ppm" $((x - ox)) "$y" \
        >"$RESULTS/$run-covered.txt" 2>&1 || fail "$run: a window opened later covers the pin: $(cat "$RESULTS/$run-covered.txt")"

    # Ctrl+C on the pin: the PNG it shows.
    input_cmd move $((x + 20)) $((y + 20))
    input_cmd click
    sleep 0.3
    input_cmd chord "$CTRL_KEY" "$C_KEY"
    WAIT_SECONDS=5 wait_for sh -c 'wl-paste --list-types 2>/dev/null | grep -qx image/png' ||
        fail "$run: Ctrl+C on the pin put no picture on the clipboard"
    wl-paste --no-newline -t image/png >"$RESULTS/$run-copied.png" 2>/dev/null
    same_region "$RESULTS/$run-copied.png" all 0 "$w" "$h" "$RESULTS/$run-before.ppm" $((x - ox)) "$y" \
        >"$RESULTS/$run-copied.txt" 2>&1 || fail "$run: the pin's copy is not the selection: $(cat "$RESULTS/$run-copied.txt")"

    # A drag moves it by as much (once the copy's confirmation on it has gone).
    sleep 1.5
    input_cmd move $((x + 30)) $((y + 30))
    input_cmd press
    for i in 1 2 3 4 5 6; do input_cmd move $((x + 30 + 100 * i / 6)) $((y + 30 + 40 * i / 6)); sleep 0.03; done
    input_cmd release
    input_cmd move $((ox + 1900)) 1060
    sleep 0.7
    shot "$run-moved" "$output"
    same_region "$RESULTS/$run-moved.ppm" $((x - ox + 100)) $((y + 40)) "$w" "$h" "$RESULTS/$run-before.ppm" $((x - ox)) "$y" \
        >"$RESULTS/$run-moved.txt" 2>&1 || fail "$run: dragged by 100,40 the pin is not there: $(cat "$RESULTS/$run-moved.txt")"

    input_cmd move $((x + 130)) $((y + 70))
    input_cmd key "$ESCAPE_KEY"
    input_cmd move $((ox + 1900)) 1060
    sleep 0.7
    shot "$run-closed" "$output"
    ! same_region "$RESULTS/$run-closed.ppm" $((x - ox + 100)) $((y + 40)) "$w" "$h" "$RESULTS/$run-before.ppm" $((x - ox)) "$y" \
        >/dev/null 2>&1 || fail "$run: Escape did not close the pin"
    stop_bg "$cover"
    # shellcheck disable=SC2086
    place_window "$window" $home
    echo "$run: ${w}x$h at $x,$y on $output"
}

pin_case left Virtual-0 korvani-test-a 300 200 600 400 "100 40 1700 1000"
pin_case right Virtual-1 korvani-test-b 2300 300 500 350 "2100 100 1500 900"
