# shellcheck shell=bash
# Our shell extension's window list under the overlays (the program as installed,
# the extension enabled before the shell started): with the pointer over a window the
# overlay shows that window undimmed, a click and Ctrl+Shift+C store exactly its
# pixels as the shell itself paints them. A minimised window and one on another
# workspace, both lying over the pointer, are not offered. A window with Warp's app id
# and a Claude session in its title in front makes a plain copy store the picture as
# well; another window in front does not. Sourced by harness.sh.
DIMMED=$HERE/../kde/dimmed_check.py
# Each overlay's hint, GNOME's banner, the stage's corner below the smaller monitor.
SKIPS=(--skip 0,1028,460,52 --skip 1920,668,460,52 --skip 700,0,520,140 --skip 1920,720,1280,360)
A=(100 60 1500 900)     # the window the pointer is over
WARP=(300 200 600 400)

[ -x "$KORVANI_BIN" ] || fail "korvani is not installed in $KORVANI_BIN"
pattern() {  # pattern NAME APP-ID WIDTH HEIGHT SEED [TITLE]: PATTERN_PID
    start_bg "$1" "$KORVANI_BUILD/tests/kde/pattern_window" "${@:2}"
    PATTERN_PID=$BG_PID
    WAIT_SECONDS=5 wait_for sh -c "[ -n \"\$('$PYTHON' '$HERE/shell.py' windows $PATTERN_PID)\" ]" ||
        fail "the window $2 did not come up"
}
# dimmed RUN [--hole X,Y,W,H] [--skip X,Y,W,H]...: the stage now is RUN-before dimmed.
dimmed() {
    stage "$1-after" || return 1
    "$PYTHON" "$DIMMED" "$RESULTS/$1-before.ppm" "$RESULTS/$1-after.ppm" "${SKIPS[@]}" "${@:2}" \
        >"$RESULTS/$1-pixels.txt" 2>&1
}
stored() { find "$tmp/.korvani-images" -name 'kv-*.png' 2>/dev/null | sort; }
stored_count() { stored | wc -l; }
# stored_exactly RUN X Y W H: the newest stored picture is exactly that rectangle of
# the stage's picture RUN-before.
stored_exactly() {
    local newest
    newest=$(ls -t "$tmp"/.korvani-images/kv-*.png | head -1)
    convert "$newest" -depth 8 "ppm:$RESULTS/$1-copy.ppm" &&
        "$PYTHON" "$HERE/same_pixels.py" "$RESULTS/$1-before.ppm" "$RESULTS/$1-copy.ppm" "${@:2}"
}
# place PID X Y W H: moves the window there, once the shell has placed it itself.
place() {
    local want="$2 $3 $4 $5"
    placed() { on_shell place "$1" "${@:2}"; on_shell windows "$1" | grep -q "^$want "; }
    WAIT_SECONDS=5 wait_for placed "$@" || fail "the window of $1 is not at $want: $(on_shell windows "$1")"
}
loupe_skip() { echo "--skip $(($1 + 18)),$(($2 + 18)),165,255"; }  # the loupe beside the pointer at X Y

tmp=$RESULTS/tmp
mkdir -p "$tmp"
pattern a korvani-test-a 1500 900 1
place "$PATTERN_PID" "${A[@]}"
# Both lie over the pointer, above a in the stacking order.
pattern elsewhere korvani-test-elsewhere 600 400 2
place "$PATTERN_PID" 700 300 600 400
on_shell workspace "$PATTERN_PID" 1
pattern minimised korvani-test-minimised 600 400 3
place "$PATTERN_PID" 600 350 600 400
on_shell minimize "$PATTERN_PID"
sleep 0.5
TMPDIR=$tmp start_korvani window

# ---- hover, click, Ctrl+Shift+C: exactly the window's pixels ------------------------
on_shell pointer 800 500
sleep 0.3
stage window-before || fail "the shell took no picture"
relaunch window
WAIT_SECONDS=10 wait_for both_overlays || fail "no overlay on each monitor: $(on_shell windows "$KORVANI_PID")"
# The pointer moves a little once the overlay is there, so that it hears of it.
on_shell pointer 801 500
WAIT_SECONDS=5 wait_for dimmed window --hole "$(IFS=,; echo "${A[*]}")" $(loupe_skip 801 500) ||
    fail "the window under the pointer (neither the minimised one nor the one on workspace 2) is not highlighted: $(cat "$RESULTS/window-pixels.txt")"
echo "hover: $(head -1 "$RESULTS/window-pixels.txt")"
on_shell click
sleep 0.3
on_shell combo Control_L Shift_L c
WAIT_SECONDS=5 wait_for sh -c "[ \"\$(find '$tmp/.korvani-images' -name 'kv-*.png' | wc -l)\" = 1 ]" ||
    fail "Ctrl+Shift+C stored no picture: $(tail -3 "$KORVANI_LOG")"
stored_exactly window "${A[@]}" >"$RESULTS/window-copy.txt" 2>&1 ||
    fail "the stored picture is not exactly the window: $(cat "$RESULTS/window-copy.txt")"
echo "click: $(cat "$RESULTS/window-copy.txt")"
WAIT_SECONDS=5 wait_for no_overlay || fail "the overlays stayed after the copy"

# ---- a plain copy of a window that is no terminal stores nothing ---------------------
relaunch plain
WAIT_SECONDS=10 wait_for both_overlays || fail "no overlay on each monitor: $(on_shell windows "$KORVANI_PID")"
on_shell pointer 800 500
sleep 0.3
on_shell click
sleep 0.3
on_shell keys Return
WAIT_SECONDS=5 wait_for no_overlay || fail "Return did not end the capture"
[ "$(stored_count)" = 1 ] || fail "a plain copy with no terminal in front stored a picture: $(stored)"

# ---- Warp in front with a Claude session: the plain copy stores it too ----------------
pattern warp dev.warp.Warp 600 400 4 "Claude Code — Warp"
place "$PATTERN_PID" "${WARP[@]}"
sleep 0.5
on_shell focus | grep -q "^$PATTERN_PID " || fail "the Warp window is not in front: $(on_shell focus)"
on_shell pointer 600 400
sleep 0.3
stage warp-before || fail "the shell took no picture"
relaunch warp
WAIT_SECONDS=10 wait_for both_overlays || fail "no overlay on each monitor: $(on_shell windows "$KORVANI_PID")"
on_shell pointer 601 400
WAIT_SECONDS=5 wait_for dimmed warp --hole "$(IFS=,; echo "${WARP[*]}")" $(loupe_skip 601 400) ||
    fail "the Warp window under the pointer is not highlighted: $(cat "$RESULTS/warp-pixels.txt")"
on_shell click
sleep 0.3
on_shell keys Return
WAIT_SECONDS=5 wait_for sh -c "[ \"\$(find '$tmp/.korvani-images' -name 'kv-*.png' | wc -l)\" = 2 ]" ||
    fail "a Warp window naming Claude in front, yet the plain copy stored no picture: $(tail -3 "$KORVANI_LOG")"
stored_exactly warp "${WARP[@]}" >"$RESULTS/warp-copy.txt" 2>&1 ||
    fail "the stored picture is not exactly the Warp window: $(cat "$RESULTS/warp-copy.txt")"
echo "warp: stored with the plain copy, $(cat "$RESULTS/warp-copy.txt")"
