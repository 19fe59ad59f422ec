# shellcheck shell=bash
# The capture on GNOME through the portal: with the screenshot permission stored
# as yes, a re-launch opens one overlay per monitor, each showing its monitor's
# picture from before, dimmed, and staying so when a window beneath closes; the
# portal's file in Pictures is gone afterwards. With the permission stored as no,
# no overlay comes and an alert that says where to allow it is up instead. Sourced
# by harness.sh.
DIMMED=$HERE/../kde/dimmed_check.py
# The hint in each overlay's lower left corner (monitors at 0,0 1920x1080 and
# 1920,0 1280x720 in the portal's picture), and GNOME's banner, which it keeps above
# full-screen windows (as root: "Logged in as a privileged user").
SKIPS=(--skip 0,1028,460,52 --skip 1920,668,460,52 --skip 700,0,520,140)

[ -x "$KORVANI_BIN" ] || fail "korvani is not built in $KORVANI_BUILD"
dimmed() {  # dimmed RUN: the picture now is RUN-before dimmed
    shot "$1-after" || { echo "no picture: $(tail -1 "$RESULTS/shots.log")" >"$RESULTS/$1-pixels.txt"; return 1; }
    "$PYTHON" "$DIMMED" "$RESULTS/$1-before.ppm" "$RESULTS/$1-after.ppm" "${SKIPS[@]}" >"$RESULTS/$1-pixels.txt" 2>&1
}
pictures_left() { find "$HOME" -name '*.png' -newer "$RESULTS/relaunch.log" 2>/dev/null; }

set_permission yes || fail "could not seed the screenshot permission"
start_bg pattern "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-a 1500 900 1
PATTERN=$BG_PID
sleep 1.5

# ---- granted: one overlay per monitor over its frozen picture -----------------------
start_korvani granted
shot granted-before || fail "no picture through the portal: $(tail -2 "$RESULTS/shots.log")"
: >"$RESULTS/relaunch.log"
relaunch granted
# The test's own pictures come through the portal too, and GNOME Shell takes one
# picture at a time from it: none is asked for until the program's is answered.
WAIT_SECONDS=15 wait_for both_overlays || fail "no overlay on each monitor: $(on_shell windows "$KORVANI_PID")"
WAIT_SECONDS=5 wait_for dimmed granted ||
    fail "the overlays do not show the monitors' pictures from before, dimmed: $(cat "$RESULTS/granted-pixels.txt")"
stop_bg "$PATTERN"
sleep 0.7
WAIT_SECONDS=5 wait_for dimmed granted ||
    fail "the overlays changed when a window beneath them closed: $(cat "$RESULTS/granted-pixels.txt")"
echo "granted: $(head -1 "$RESULTS/granted-pixels.txt")"
[ -z "$(pictures_left)" ] || fail "the portal's pictures were left behind: $(pictures_left)"
stop_bg "$KORVANI_PID"

# ---- refused: an alert, no overlay ---------------------------------------------------
start_bg pattern-2 "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-a 1500 900 2
sleep 1.5
start_korvani refused
shot refused-before || fail "no picture through the portal: $(tail -2 "$RESULTS/shots.log")"
set_permission no
relaunch refused
WAIT_SECONDS=10 wait_for alert_up || fail "no alert after the refusal: $(on_shell windows "$KORVANI_PID")"
WAIT_SECONDS=5 wait_for refusal_alert || fail "the alert does not say where to allow it: $(alert_text)"
no_overlay || fail "an overlay is up after the refusal"
# The test's own pictures need the permission back; the refused capture is over.
set_permission yes
shot refused-after || fail "no picture through the portal: $(tail -2 "$RESULTS/shots.log")"
"$PYTHON" "$DIMMED" "$RESULTS/refused-before.ppm" "$RESULTS/refused-after.ppm" "${SKIPS[@]}" \
    >"$RESULTS/refused-pixels.txt" 2>&1 && fail "an overlay is up after the refusal"
cmp -s "$RESULTS/refused-before.ppm" "$RESULTS/refused-after.ppm" && fail "no alert came after the refusal"
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani ended after the refusal: $(tail -5 "$KORVANI_LOG")"
echo "refused: no overlay, the picture changed by the alert"
