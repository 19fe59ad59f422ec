# shellcheck shell=bash
# The capture shortcut on GNOME 43, whose portal offers no GlobalShortcuts: the tray
# item (shown by a stand-in tray host, as GNOME's AppIndicator extension would) says
# to bind Ctrl+Shift+A in the desktop's settings. Bound there, as a custom shortcut
# that runs korvani --capture as the README says (GNOME's settings daemon grabs it
# from the shell), a press of Ctrl+Shift+A on the keyboard brings up one overlay per
# monitor over its picture from before. Sourced by harness.sh.
DIMMED=$HERE/../kde/dimmed_check.py
SKIPS=(--skip 0,1028,460,52 --skip 1920,668,460,52 --skip 700,0,520,140)
SETTINGS_TEXT="快捷键：请在桌面设置中绑定 Ctrl+Shift+A（运行 korvani）"
BINDINGS=org.gnome.settings-daemon.plugins.media-keys
CUSTOM=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/korvani/

[ -x "$KORVANI_BIN" ] || fail "korvani is not built in $KORVANI_BUILD"
[ -x /usr/libexec/gsd-media-keys ] || fail "GNOME's settings daemon (gsd-media-keys) is not installed"
dimmed() {
    shot "$1-after" || { echo "no picture: $(tail -1 "$RESULTS/shots.log")" >"$RESULTS/$1-pixels.txt"; return 1; }
    "$PYTHON" "$DIMMED" "$RESULTS/$1-before.ppm" "$RESULTS/$1-after.ppm" "${SKIPS[@]}" >"$RESULTS/$1-pixels.txt" 2>&1
}
tray_items() { grep -c '^item ' "$RESULTS/tray.items"; }

# GNOME 43 binds nothing for the portal. Its portal may still list GlobalShortcuts,
# lent from another desktop's backend when one is installed, which then fails.
expected=$SETTINGS_TEXT

set_permission yes || fail "could not seed the screenshot permission"
: >"$RESULTS/tray.items"
start_bg tray "$PYTHON" "$HERE/../tray_host.py" "$RESULTS/tray.items"
WAIT_SECONDS=5 wait_for_line "$RESULTS/tray.items" ready || fail "the stand-in tray host did not start: $(cat "$RESULTS/tray.log")"
start_bg pattern "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-a 1500 900 1
sleep 1.5

# ---- the tray says where to bind it ----------------------------------------------------
start_bg korvani "$KORVANI_BIN"
KORVANI_PID=$BG_PID
KORVANI_LOG=$RESULTS/korvani.log
WAIT_SECONDS=10 wait_for_line "$RESULTS/tray.items" "item " || fail "korvani registered no tray item: $(cat "$KORVANI_LOG")"
# The tooltip is set once the shortcut's state is known, a moment after the item.
tip() { [ "$("$PYTHON" "$HERE/../tray_host.py" tooltip "$RESULTS/tray.items")" = "$expected" ]; }
WAIT_SECONDS=8 wait_for tip ||
    fail "the tray's tooltip is not \"$expected\": $("$PYTHON" "$HERE/../tray_host.py" tooltip "$RESULTS/tray.items" 2>&1)"
[ "$(tray_items)" = 1 ] || fail "korvani registered $(tray_items) tray items"
echo "tray: $expected"

# ---- bound in the settings, the key press captures -------------------------------------
gsettings set "$BINDINGS" custom-keybindings "['$CUSTOM']" &&
    gsettings set "$BINDINGS.custom-keybinding:$CUSTOM" name Korvani &&
    gsettings set "$BINDINGS.custom-keybinding:$CUSTOM" command "$KORVANI_BIN --capture" &&
    gsettings set "$BINDINGS.custom-keybinding:$CUSTOM" binding '<Control><Shift>a' ||
    fail "could not set the custom shortcut"
start_bg media-keys /usr/libexec/gsd-media-keys
grabbed() { [ "$(on_shell grabs)" -gt 0 ]; }
WAIT_SECONDS=15 wait_for grabbed || fail "GNOME's settings daemon grabbed no key from the shell: $(tail -3 "$RESULTS/media-keys.log")"
# The daemon grabs its own keys too; the custom one is among them once all are in.
sleep 1
shot pressed-before || fail "no picture through the portal: $(tail -2 "$RESULTS/shots.log")"
on_shell combo Control_L Shift_L a
WAIT_SECONDS=15 wait_for both_overlays ||
    fail "Ctrl+Shift+A brought up no overlay on each monitor: $(on_shell windows "$KORVANI_PID"); $(tail -3 "$RESULTS/media-keys.log")"
WAIT_SECONDS=5 wait_for dimmed pressed ||
    fail "the overlays do not show the monitors' pictures from before: $(cat "$RESULTS/pressed-pixels.txt")"
echo "pressed: $(head -1 "$RESULTS/pressed-pixels.txt")"
WAIT_SECONDS=5 wait_for overlay_has_keys || fail "no overlay has the keyboard: $(on_shell focus)"
on_shell keys Escape
WAIT_SECONDS=5 wait_for no_overlay || fail "Escape did not end the capture"
