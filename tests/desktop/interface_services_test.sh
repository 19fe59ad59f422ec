# shellcheck shell=bash
# Queues and timers, settings, the alert, the save panel and the tray item, driven
# as a user would with xdotool. Sourced by harness.sh (openbox and trayer running).
probe=$KORVANI_BUILD/tests/desktop/services_probe
[ -x "$probe" ] || fail "services_probe is not built in $KORVANI_BUILD"

# ---- queues and timers -----------------------------------------------------
got=$("$probe" scheduler) || fail "probe scheduler failed"
expected="main first
from background 0
from background 1
from background 2
from background 3
from background 4
tick 1
tick 2
tick 3
ticks 3"
[ "$got" = "$expected" ] || fail "scheduler order:
$got"

# ---- settings --------------------------------------------------------------
folder="/tmp/保存 目录"
got=$("$probe" defaults SaveDirectory "$folder") || fail "probe defaults failed"
echo "$got"
echo "$got" | grep -qx "path $folder" || fail "the folder did not come back as the same path"
echo "$got" | grep -qx "missing <none>" || fail "an absent key gave a value"
echo "$got" | grep -q "^string file:///tmp/" || fail "the folder is not stored as a file URL"
echo "$got" | grep -q "^background file:///tmp/" || fail "a background thread could not read the setting"
grep -q '^SaveDirectory=file:///tmp/' "$XDG_CONFIG_HOME/Korvani/Korvani.conf" ||
    fail "the setting is not in the XDG config folder"
# A second run reads what the first one stored.
got=$("$probe" defaults Other "/x") && [ -n "$(grep SaveDirectory "$XDG_CONFIG_HOME/Korvani/Korvani.conf")" ] ||
    fail "the settings file lost the earlier key"

# ---- alert -----------------------------------------------------------------
start_bg alert "$probe" alert 好
wait_for_window Korvani >/dev/null || fail "the alert did not appear"
screenshot alert
key Return
wait_for_line "$RESULTS/alert.log" "answer 0" || fail "Return did not press the only button: $(cat "$RESULTS/alert.log")"
[ "$(head -1 "$RESULTS/alert.log")" = "timer during alert" ] || fail "timers stopped while the alert was open"

start_bg alert-two "$probe" alert 打开系统设置 取消
wait_for_window Korvani >/dev/null || fail "the two-button alert did not appear"
key Escape
wait_for_line "$RESULTS/alert-two.log" "answer 1" || fail "Escape did not press the second button: $(cat "$RESULTS/alert-two.log")"
start_bg alert-first "$probe" alert 打开系统设置 取消
wait_for_window Korvani >/dev/null || fail "the two-button alert did not appear again"
key Return
wait_for_line "$RESULTS/alert-first.log" "answer 0" || fail "Return did not press the first button"

# ---- save panel ------------------------------------------------------------
target="$RESULTS/saved here"
mkdir -p "$target"
start_bg save "$probe" save "$target" "截图 2025-03-03 09.05.07.png"
wait_for_window 保存截图 >/dev/null || fail "the save panel did not appear"
sleep 0.3
screenshot save-panel
key Return
wait_for_line "$RESULTS/save.log" chosen || fail "the save panel did not answer: $(cat "$RESULTS/save.log")"
grep -qx "chosen $target/截图 2025-03-03 09.05.07.png" "$RESULTS/save.log" ||
    fail "the proposed name in the starting folder was not chosen: $(cat "$RESULTS/save.log")"

start_bg save-typed "$probe" save "$target" "x.png"
wait_for_window 保存截图 >/dev/null || fail "the save panel did not appear again"
sleep 0.3
key ctrl+a BackSpace
xdotool type --delay 20 plain-name
key Return
wait_for_line "$RESULTS/save-typed.log" chosen || fail "the typed name was not taken: $(cat "$RESULTS/save-typed.log")"
grep -qx "chosen $target/plain-name.png" "$RESULTS/save-typed.log" ||
    fail "a name without an extension did not get .png: $(cat "$RESULTS/save-typed.log")"

start_bg save-cancel "$probe" save "$target" "x.png"
wait_for_window 保存截图 >/dev/null || fail "the save panel did not appear a third time"
sleep 0.3
key Escape
wait_for_line "$RESULTS/save-cancel.log" cancelled || fail "Escape did not cancel the save panel"

# ---- tray item -------------------------------------------------------------
start_bg tray "$probe" tray
tray=$BG_PID
wait_for_line "$RESULTS/tray.log" "tooltip" || fail "the tray item was not set up: $(cat "$RESULTS/tray.log")"
cat "$RESULTS/tray.log"
expected="icon
unknown icon refused
titles 截取区域　Ctrl+Shift+A / 快捷键暂不可用，可点上方截图
status disabled shown
status hidden, tooltip Korvani · 点按截图"
[ "$(cat "$RESULTS/tray.log")" = "$expected" ] || fail "tray item and menu state differ from:
$expected"
# The icon is embedded in trayer's panel; a click opens the menu.
panel=$(xdotool search --name '^panel$' | head -1)
[ -n "$panel" ] || fail "trayer's panel window was not found"

wait_for sh -c "xwininfo -tree -id $panel | grep -q services_probe" || fail "the tray icon was not embedded in the tray"
icon=$(xwininfo -tree -id "$panel" | awk '/services_probe/ { print $1; exit }')
xdotool mousemove --window "$icon" 4 4 click 1
sleep 0.5
screenshot tray-menu
key Down Return
wait_for_line "$RESULTS/tray.log" "chose capture" || fail "choosing the first menu item did nothing"
xdotool mousemove --window "$icon" 4 4 click 1
sleep 0.5
key Up Return
wait_for_line "$RESULTS/tray.log" "chose quit" || fail "choosing the last menu item did nothing"
WAIT_SECONDS=5 wait_for sh -c "! kill -0 $tray" || fail "choosing quit did not end the program"
