# shellcheck shell=bash
# Ctrl+Shift+A through our shell extension (the program as installed, the extension
# enabled before the shell started): the tray item says the shortcut is registered,
# and the key pressed on the keyboard brings up one overlay per monitor over its
# picture from before, with no custom shortcut in the settings. Sourced by harness.sh.
DIMMED=$HERE/../kde/dimmed_check.py
SKIPS=(--skip 0,1028,460,52 --skip 1920,668,460,52 --skip 700,0,520,140 --skip 1920,720,1280,360)
REGISTERED="Korvani · Ctrl+Shift+A 截取区域"

[ -x "$KORVANI_BIN" ] || fail "korvani is not installed in $KORVANI_BIN"
dimmed() {
    stage "$1-after" || return 1
    "$PYTHON" "$DIMMED" "$RESULTS/$1-before.ppm" "$RESULTS/$1-after.ppm" "${SKIPS[@]}" >"$RESULTS/$1-pixels.txt" 2>&1
}
tooltip() { "$PYTHON" "$HERE/../tray_host.py" tooltip "$RESULTS/tray.items" 2>&1; }

: >"$RESULTS/tray.items"
start_bg tray "$PYTHON" "$HERE/../tray_host.py" "$RESULTS/tray.items"
WAIT_SECONDS=5 wait_for_line "$RESULTS/tray.items" ready || fail "the stand-in tray host did not start: $(cat "$RESULTS/tray.log")"
start_bg pattern "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-a 1500 900 1
sleep 1.5

# ---- the tray says it is registered ------------------------------------------------------
start_bg korvani "$KORVANI_BIN"
KORVANI_PID=$BG_PID
KORVANI_LOG=$RESULTS/korvani.log
WAIT_SECONDS=10 wait_for_line "$RESULTS/tray.items" "item " || fail "korvani registered no tray item: $(cat "$KORVANI_LOG")"
WAIT_SECONDS=8 wait_for sh -c "[ \"\$('$PYTHON' '$HERE/../tray_host.py' tooltip '$RESULTS/tray.items')\" = '$REGISTERED' ]" ||
    fail "the tray's tooltip is not \"$REGISTERED\": $(tooltip)"
echo "tray: $(tooltip)"

# ---- the key press captures ------------------------------------------------------------------
stage pressed-before || fail "the shell took no picture"
on_shell combo Control_L Shift_L a
WAIT_SECONDS=10 wait_for both_overlays || fail "Ctrl+Shift+A brought up no overlay on each monitor: $(on_shell windows "$KORVANI_PID")"
WAIT_SECONDS=5 wait_for dimmed pressed ||
    fail "the overlays do not show the monitors' pictures from before: $(cat "$RESULTS/pressed-pixels.txt")"
echo "pressed: $(head -1 "$RESULTS/pressed-pixels.txt")"
WAIT_SECONDS=5 wait_for overlay_has_keys || fail "no overlay has the keyboard: $(on_shell focus)"
on_shell keys Escape
WAIT_SECONDS=5 wait_for no_overlay || fail "Escape did not end the capture"

