# shellcheck shell=bash
# The capture history across a restart: a capture copied with a mark and one ended
# with Escape are kept in the private folder (0700, files 0600); after korvani is
# restarted on a changed screen, the tray menu's "恢复上次截图" opens the newest, ","
# goes back to the older one, and copying it gives the very PNG copied before.
# Sourced by harness.sh (monitors L and R of 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert

"$convert" -size 700x600 -seed 5 plasma:fractal "$RESULTS/picture.png"
start_bg picture /usr/bin/display -title history-picture -geometry +0+120 "$RESULTS/picture.png"
wait_for_window history-picture >/dev/null || fail "the test picture did not appear"
xsetroot -solid '#305030'
sleep 0.7

tmp=$RESULTS/tmp
mkdir -p "$tmp"
folder=$tmp/.korvani-images
start_korvani TMPDIR="$tmp"

entries() { find "$folder" -maxdepth 1 -name 'kh-*.kvh' 2>/dev/null | wc -l; }
entries_at_least() { [ "$(entries)" -ge "$1" ]; }

# The tray menu opened by a click on the icon, then KEYS typed into it.
menu_keys() {  # KEYS...
    local icon before=$RESULTS/menu-windows-before.txt
    icon=$(tray_icon)
    [ -n "$icon" ] || fail "korvani's tray icon is not in the tray"
    xwininfo -root -children >"$before"
    xdotool mousemove --window "$icon" 10 10 click 1
    sleep 0.6
    key "$@"
}
# "恢复上次截图" is the entry just above the separator before quit: the menu's first
# Up lands on quit, the second on it.
restore_from_menu() { menu_keys Up Up Return; }

# ---- capture 1: a selection near the monitor's left edge, so the toolbar starts at
# the edge and its rectangle button is the third one; a rectangle; copied -----------
relaunch "first capture"
sleep 0.3
drag 20 200 420 500
click_at $((20 + 62)) $((500 + 27))
drag 60 260 260 400
screenshot first-marked
key Return
WAIT_SECONDS=5 wait_for overlays_gone || fail "Return did not end the first capture"
clip_read image/png "$RESULTS/first-copied.png" || fail "the first capture put no image/png on the clipboard"
[ "$(identify -format '%wx%h' "$RESULTS/first-copied.png")" = 400x300 ] ||
    fail "the first copy is not the 400x300 selection: $(identify "$RESULTS/first-copied.png")"
WAIT_SECONDS=10 wait_for entries_at_least 1 || fail "the copied capture was not kept in $folder"

# ---- capture 2: ended with Escape at once -----------------------------------------
key ctrl+shift+a
WAIT_SECONDS=5 wait_for overlays_shown || fail "the shortcut opened no capture"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the second capture"
WAIT_SECONDS=10 wait_for entries_at_least 2 || fail "the capture ended with Escape was not kept"
[ "$(stat -c %a "$folder")" = 700 ] || fail "the history's folder has mode $(stat -c %a "$folder")"
for file in "$folder"/kh-*.kvh; do
    [ "$(stat -c %a "$file")" = 600 ] || fail "$(basename "$file") has mode $(stat -c %a "$file")"
done
head -c 18 "$(find "$folder" -maxdepth 1 -name 'kh-*.kvh' | head -1)" | grep -q '^korvani-history 1' || fail "an entry is not of the history's format"

# ---- the screen changes, korvani is restarted -------------------------------------
stop_bg "$(pgrep -f -n 'display -title history-picture')"
xsetroot -solid '#803030'
kill -TERM "$KORVANI_PID"
WAIT_SECONDS=5 wait_for ended "$KORVANI_PID" || fail "korvani did not quit on SIGTERM"
start_korvani TMPDIR="$tmp"

restore_from_menu
WAIT_SECONDS=5 wait_for overlays_shown || fail "恢复上次截图 opened no capture: $(tail -5 "$KORVANI_LOG")"
sleep 0.3
screenshot restored-newest
# The newest was frozen over the green desktop with the picture: no red of today's.
[ "$("$convert" "$RESULTS/restored-newest.png" -crop 1x1+1500+1000 +repage -format '%[fx:r>g?1:0]' info:)" = 0 ] ||
    fail "the restored capture shows today's screen, not the one frozen (restored-newest.png)"

key comma
sleep 0.6
screenshot restored-older
key Return
WAIT_SECONDS=5 wait_for overlays_gone || fail "Return did not end the restored capture"
clip_read image/png "$RESULTS/restored-copied.png" || fail "the restored capture put no image/png on the clipboard"
differing=$(compare -metric AE "$RESULTS/first-copied.png" "$RESULTS/restored-copied.png" null: 2>&1)
[ "$differing" = 0 ] || fail "the restored capture copies another picture ($differing pixels differ; first-copied.png, restored-copied.png)"
[ "$(entries)" = 2 ] || fail "the restored capture, copied unchanged, was kept again ($(entries) entries)"
kill -0 "$KORVANI_PID" || fail "korvani is gone: $(tail -5 "$KORVANI_LOG")"
