# shellcheck shell=bash
# A pin on GNOME with our shell extension (the program as installed, the extension
# enabled before the shell started): the shell keeps it above, also above the window
# raised after it, and the pin shows no notice that it cannot stay on top. Sourced
# by harness.sh.
[ -x "$KORVANI_BIN" ] || fail "korvani is not installed in $KORVANI_BIN"
start_bg pattern "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-a 1500 900 1
PATTERN_PID=$BG_PID
sleep 1.5
start_korvani pin
relaunch pin
WAIT_SECONDS=20 wait_for both_overlays || fail "no overlay over each monitor: $(on_shell windows "$KORVANI_PID")"
sleep 0.5
on_shell drag 300 200 900 600
sleep 0.3
# The pin button: the thirteenth of the bar's buttons, 31 apart from 20 in, the bar
# (551 wide) right-aligned under the selection.
on_shell drag $((900 - 551 + 20 + 31 * 12)) 627 $((900 - 551 + 20 + 31 * 12)) 627
WAIT_SECONDS=5 wait_for no_overlay || fail "the pin button did not end the capture: $(on_shell windows "$KORVANI_PID")"
pin_line() { on_shell stacking | awk -v pid="$KORVANI_PID" '$1 == pid && $3 == "钉图"'; }
WAIT_SECONDS=5 wait_for sh -c "[ -n \"\$('$PYTHON' '$HERE/shell.py' stacking | awk '\$1 == $KORVANI_PID && \$3 == \"钉图\"')\" ]" ||
    fail "no pin appeared: $(on_shell stacking) $(tail -3 "$KORVANI_LOG")"
pin_above() { [ "$(pin_line | awk '{ print $2 }')" = 1 ]; }
WAIT_SECONDS=5 wait_for pin_above || fail "the shell does not keep the pin above: $(on_shell stacking)"

# The pattern window raised and given the keyboard: the pin stays on top of it.
on_shell activate "$PATTERN_PID"
sleep 0.5
on_shell focus | grep -q "^$PATTERN_PID " || fail "the pattern window did not get the keyboard: $(on_shell focus)"
order=$(on_shell stacking | awk -v k="$KORVANI_PID" -v p="$PATTERN_PID" '$1 == k && $3 == "钉图" { print "pin" } $1 == p { print "pattern" }' | tr '\n' ' ')
[ "$order" = "pattern pin " ] || fail "the pin is not above the window raised after it (bottom first: $order)"
echo "pin kept above by the shell; bottom first: $order"
