# shellcheck shell=bash
# Starting at login: the tray menu's "登录时启动" writes the per-user autostart entry,
# which desktop-file-validate accepts and which starts korvani when the session's
# launcher runs it (dex, as a session does at login); choosing it again removes it;
# the menu's check mark follows the file, also when korvani --autostart changed it.
# Sourced by harness.sh (monitors L and R of 1600x1080, openbox, trayer).
# KORVANI_PROGRAM may name an installed korvani.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
for tool in desktop-file-validate dex; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (Debian: desktop-file-utils, dex)"
done
convert=/usr/bin/convert
xsetroot -solid '#405060'
entry=$XDG_CONFIG_HOME/autostart/org.korvani.Korvani.desktop
program=$(readlink -f "$korvani")

# The geometry of a korvani window larger than 40x30 that is not in the file BEFORE.
new_window() {  # BEFORE
    xwininfo -root -children | grep -F '("korvani" "org.korvani.Korvani")' | grep -vxFf "$1" |
        awk '{ split($5, g, "[x+]"); if (g[1] > 40 && g[2] > 30) { print $5; found = 1; exit } } END { exit !found }'
}

# Opens the tray menu and keeps a picture of it as NAME.png (nothing highlighted:
# the pointer stays on the icon, outside the menu).
open_menu() {  # NAME
    local name=$1 icon before=$RESULTS/$1-windows-before.txt
    icon=$(tray_icon)
    [ -n "$icon" ] || fail "$name: korvani's tray icon is not in the tray"
    xwininfo -root -children >"$before"
    xdotool mousemove --window "$icon" 10 10 click 1
    WAIT_SECONDS=5 wait_for new_window "$before" || fail "$name: clicking the tray icon opened no menu"
    sleep 0.4
    MENU_GEOMETRY=$(new_window "$before")
    screenshot "$name-screen"
    "$convert" "$RESULTS/$name-screen.png" -crop "$MENU_GEOMETRY" +repage "$RESULTS/$name.png"
}

# The login start entry is the second of the menu when the shortcut is free (the
# status line under the capture entry is hidden then).
choose_autostart() { key Down Down Return; }

same_picture() {  # A B
    [ "$(compare -metric AE "$RESULTS/$1.png" "$RESULTS/$2.png" null: 2>&1)" = 0 ]
}

check_entry() {  # CONTEXT
    [ -f "$entry" ] || fail "$1: no autostart entry at $entry"
    desktop-file-validate "$entry" >"$RESULTS/validate.txt" 2>&1 ||
        fail "$1: desktop-file-validate refuses the entry: $(cat "$RESULTS/validate.txt")"
    [ -s "$RESULTS/validate.txt" ] && fail "$1: desktop-file-validate warns: $(cat "$RESULTS/validate.txt")"
    grep -qxF "Exec=$program" "$entry" || fail "$1: the entry does not run $program:
$(cat "$entry")"
    grep -q '^Hidden=true' "$entry" && fail "$1: the entry switches itself off"
    return 0
}

[ -e "$entry" ] && fail "the private config folder already has an autostart entry"

# ---- the menu entry writes the entry and removes it, the mark follows ----------
start_korvani
open_menu menu-off
key Escape
sleep 0.3
open_menu menu-off-again
same_picture menu-off menu-off-again || fail "the menu looks different each time it opens; the mark cannot be told"
choose_autostart
WAIT_SECONDS=5 wait_for test -f "$entry" || fail "choosing 登录时启动 wrote no autostart entry"
check_entry "the menu entry"
[ "$(stat -c %a "$XDG_CONFIG_HOME/autostart")" = 700 ] || fail "the autostart folder is not private"

open_menu menu-on
key Escape
same_picture menu-off menu-on && fail "the menu shows no check mark after the entry was written (menu-off.png, menu-on.png)"
# What changed is a small mark at the left of the menu, not the texts.
"$convert" "$RESULTS/menu-off.png" "$RESULTS/menu-on.png" -compose difference -composite -trim \
    -format '%w %h %X %Y' info: >"$RESULTS/menu-difference.txt" 2>&1
read -r dw dh dx dy <"$RESULTS/menu-difference.txt"
echo "check mark: ${dw}x${dh} at +${dx#+}+${dy#+} in the menu"
[ $((${dx#+} + dw)) -le 40 ] && [ "$dh" -le 24 ] ||
    fail "the menu changed elsewhere than in one check mark: $(cat "$RESULTS/menu-difference.txt")"

sleep 0.3
open_menu menu-on-choose
choose_autostart
WAIT_SECONDS=5 wait_for sh -c "[ ! -e '$entry' ]" || fail "choosing 登录时启动 again did not remove the entry"
sleep 0.3
open_menu menu-off-after
key Escape
same_picture menu-off menu-off-after || fail "the check mark stayed after the entry was removed (menu-off-after.png)"

# ---- the command line changes it while korvani runs; the menu shows it --------
sleep 0.3
"$korvani" --autostart on >"$RESULTS/autostart-on.txt" 2>&1 || fail "korvani --autostart on failed: $(cat "$RESULTS/autostart-on.txt")"
check_entry "korvani --autostart on"
overlays_gone || fail "korvani --autostart on opened a capture"
open_menu menu-on-outside
key Escape
same_picture menu-on menu-on-outside || fail "the menu does not show the entry written by korvani --autostart on (menu-on-outside.png)"
stop_bg "$KORVANI_PID"

# ---- the session starts korvani from the entry ---------------------------------
# As a session does at login: the autostart folder searched by the launcher, with
# only the session's own environment.
env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" \
    XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" NO_AT_BRIDGE=1 \
    dex --autostart --search-paths "$XDG_CONFIG_HOME/autostart" >"$RESULTS/dex.log" 2>&1 ||
    fail "dex could not run the entry: $(cat "$RESULTS/dex.log")"
WAIT_SECONDS=10 wait_for sh -c '[ -n "$(xwininfo -tree -id $(xdotool search --name "^panel$" | head -1) | grep "\"korvani\"")" ]' ||
    fail "the autostart entry did not start korvani: $(cat "$RESULTS/dex.log")"
# The started korvani is no child of ours: have the harness end it too.
session_pid=$(xprop -id "$(tray_icon)" _NET_WM_PID | awk '{ print $NF }')
[ -n "$session_pid" ] && echo "$session_pid" >>"$PID_FILE"
[ "$(readlink -f "/proc/$session_pid/exe")" = "$program" ] || fail "the entry started $(readlink -f "/proc/$session_pid/exe"), not $program"
sleep 0.5
overlays_gone || fail "korvani started at login opened a capture"
KORVANI_PID=$session_pid
relaunch "a start after the login start"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture"

# ---- and off again ---------------------------------------------------------------
"$korvani" --autostart off >"$RESULTS/autostart-off.txt" 2>&1 || fail "korvani --autostart off failed: $(cat "$RESULTS/autostart-off.txt")"
[ -e "$entry" ] && fail "korvani --autostart off left the entry"
open_menu menu-off-outside
key Escape
same_picture menu-off menu-off-outside || fail "the menu still shows the mark after korvani --autostart off (menu-off-outside.png)"
stop_bg "$session_pid"
