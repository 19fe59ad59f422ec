# shellcheck shell=bash
# Later captures on sway: korvani --capture --delay handed to the resident freezes the
# outputs when the time is up, not before, and that capture, ended with Escape, is
# kept; after a capture copied and a restart, "," and "." in a new capture go through
# both, and copying the copied one again gives the very PNG copied before. Sourced by
# harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

open_window korvani-test-a 1 200 150 600 400
start_korvani

now_ms() { echo $(($(date +%s%N) / 1000000)); }
offers_png() { as_user wl-paste --list-types | grep -qx image/png; }
folder=$KORVANI_TMP/.korvani-images
entries_at_least() { [ "$(find "$folder" -maxdepth 1 -name 'kh-*.kvh' 2>/dev/null | wc -l)" -ge "$1" ]; }

# ---- the delay, through the hand-off ---------------------------------------------------
pointer_to 3830 1070
t0=$(now_ms)
as_user "$KORVANI_BIN" --capture --delay 2 >"$RESULTS/delay.log" 2>&1 ||
    fail "korvani --capture --delay 2 exited with $?: $(cat "$RESULTS/delay.log")"
sleep 0.8
overlays_gone || fail "the capture came at once, not after the delay: $(views)"
WAIT_SECONDS=8 wait_for overlays_shown || fail "no capture after the delay: $(views)"
elapsed=$(($(now_ms) - t0))
echo "overlays $elapsed ms after korvani --capture --delay 2"
[ "$elapsed" -ge 2000 ] || fail "the delayed capture came after $elapsed ms, before 2 s"
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the delayed capture: $(views)"
WAIT_SECONDS=10 wait_for entries_at_least 1 || fail "the capture ended with Escape was not kept in $folder"

# ---- a region copied, then korvani restarted over a changed screen -------------------
relaunch copied
drag 300 250 700 500
sleep 0.3
key -k Return
WAIT_SECONDS=5 wait_for overlays_gone || fail "Return did not end the capture: $(views)"
WAIT_SECONDS=5 wait_for offers_png || fail "the copy put no image/png on the clipboard"
clip_read image/png "$RESULTS/first-copied.png" || fail "wl-paste could not read the first copy"
WAIT_SECONDS=10 wait_for entries_at_least 2 || fail "the copied capture was not kept"

stop_bg "$KORVANI_PID"
WAIT_SECONDS=5 wait_for ended "$KORVANI_PID" || fail "korvani did not quit"
sway_cmd '[app_id="^korvani-test-a$"] move position 900 500' >/dev/null
sleep 0.5
start_korvani

# Back to the copied capture, back again to the one ended with Escape, forward once.
relaunch browsing
for step in "," "," "."; do
    key "$step"
    sleep 0.6
done
key -k Return
WAIT_SECONDS=5 wait_for overlays_gone || fail "Return did not end the capture gone back to: $(views)"
WAIT_SECONDS=5 wait_for offers_png || fail "the copy of the older capture put no image/png on the clipboard"
clip_read image/png "$RESULTS/restored-copied.png" || fail "wl-paste could not read the second copy"
differing=$(compare -metric AE "$RESULTS/first-copied.png" "$RESULTS/restored-copied.png" null: 2>&1)
[ "$differing" = 0 ] ||
    fail "the capture gone back to copies another picture ($differing pixels differ; first-copied.png, restored-copied.png)"
echo "the older capture, after a restart and two steps back, copied $(identify -format '%wx%h' "$RESULTS/restored-copied.png") equal to the first copy"
