# shellcheck shell=bash
# The tier's own devices: the pointer moved and clicked through sway and the keys
# typed by wtype reach the window under them, on both outputs, in the window's
# logical pixels. Every other test relies on this. Sourced by harness.sh.
open_window korvani-test-a 1 200 150 600 400
open_window korvani-test-b 2 2300 300 500 350
# Each case: window, pointer in layout coordinates, the click as the window sees it.
while read -r name x y want; do
    log=$RESULTS/window-$name.log
    pointer_to "$x" "$y" || fail "sway did not move the pointer to $x,$y"
    click || fail "sway did not click at $x,$y"
    wait_for_line "$log" "press $want" 5 || fail "the click at $x,$y did not reach $name at $want: $(tail -3 "$log")"
    wait_for_line "$log" "release $want" 5 || fail "the release at $x,$y did not reach $name: $(tail -3 "$log")"
    key -k Return
    wait_for_line "$log" "key Return" 5 || fail "Return did not reach $name: $(tail -3 "$log")"
    key -M ctrl -M shift c -m shift -m ctrl
    wait_for_line "$log" "key Ctrl+Shift+C" 5 || fail "Ctrl+Shift+C did not reach $name: $(tail -3 "$log")"
done <<'CASES'
korvani-test-a 500 350 300 200
korvani-test-b 2400 320 100 20
korvani-test-a 201 151 1 1
CASES

# A drag through the virtual pointer: the motion arrives while the button is down.
drag 400 300 700 500
log=$RESULTS/window-korvani-test-a.log
wait_for_line "$log" "release 500 350" 5 || fail "the drag did not end at 500,350 in window a: $(tail -5 "$log")"
grep -A8 "press 200 150" "$log" | grep -q "^move 3[0-9][0-9] 2[0-9][0-9]$" ||
    fail "no motion reached window a while the button was down: $(tail -10 "$log")"
