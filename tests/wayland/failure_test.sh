# shellcheck shell=bash
# When grim fails on sway: missing, hanging past the 10 seconds a route has, exiting
# with an error, or answering garbage or a cut-off picture. Each ends in the capture
# error alert, in Chinese, with no overlay; its button closes it, and the next capture
# with the real grim opens at once and Escape ends it. The same when sway does not
# answer the in-process screen copies in time. Then the compositor going away:
# korvani exits by itself, without a crash. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

# The alerts' texts are read through the accessibility bus, as on GNOME.
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || skip "gir1.2-atspi-2.0 is missing"
cp "$(dirname "${BASH_SOURCE[0]}")/../gnome/alert_text.py" "$PRIVATE_HOME/bin/"
chown "$WL_USER:" "$PRIVATE_HOME/bin/alert_text.py"
start_bg a11y /usr/libexec/at-spi-bus-launcher
WAIT_SECONDS=10 wait_for bus_has org.a11y.Bus || fail "the accessibility bus did not start: $(cat "$RESULTS/a11y.log")"
alert_text() { as_user timeout 10 /usr/bin/python3 "$PRIVATE_HOME/bin/alert_text.py" "$KORVANI_PID" 2>/dev/null; }

# korvani's PATH holds only this grim; what it does is in $mode: the real grim, or one
# of the failures. korvani runs `grim -t ppm -o OUTPUT -`.
fake=$PRIVATE_HOME/fake-bin
mode=$PRIVATE_HOME/grim-mode
mkdir -p "$fake"
cat >"$fake/grim" <<EOF
#!/bin/sh
PATH=/usr/bin:/bin
case "\$(cat '$mode')" in
real) exec /usr/bin/grim "\$@" ;;
hang) echo \$\$ >'$PRIVATE_HOME'/grim-hung-"\$4"; exec sleep infinity ;;
failing) echo "grim: failed to capture" >&2; exit 1 ;;
garbage) head -c 400000 /dev/urandom ;;
# The header and the first rows of the output's picture.
truncated-ppm) /usr/bin/grim "\$@" | head -c 1000000 ;;
truncated-png) /usr/bin/grim -t png -o "\$4" - | head -c 20000 ;;
esac
EOF
chmod 0755 "$fake/grim"
chown -R "$WL_USER:" "$fake"
echo real >"$mode"

start_korvani PATH="$fake" KORVANI_CAPTURE_ROUTE=grim QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
alert_up() { [ -n "$(korvani_windows)" ]; }
alert_says() { alert_text | grep -qF "$1"; }
nothing_of_korvani() { [ -z "$(views | awk -v pid="$KORVANI_PID" '$2 == pid')" ]; }

# Each case: its name, the alert's explanation.
while read -r case explanation; do
    echo "$case" >"$mode"
    [ "$case" = missing ] && mv "$fake/grim" "$fake/grim.away"
    rm -f "$PRIVATE_HOME"/grim-hung-*
    started=$SECONDS
    as_user "$KORVANI_BIN" >>"$RESULTS/relaunch.log" 2>&1 || fail "$case: the second korvani exited with $?"
    WAIT_SECONDS=20 wait_for alert_up || fail "$case: no alert: $(views) $(tail -3 "$KORVANI_LOG")"
    took=$((SECONDS - started))
    overlays_gone || fail "$case: an overlay is up with the alert: $(views)"
    if [ "$case" = hang ]; then
        [ "$took" -ge 9 ] || fail "hang: the alert came after $took s, before grim's 10 seconds were up"
        for pidfile in "$PRIVATE_HOME"/grim-hung-*; do
            [ -e "$pidfile" ] || fail "hang: the hanging grim never ran"
            WAIT_SECONDS=3 wait_for ended "$(cat "$pidfile")" || fail "hang: the hanging grim ($pidfile) was not ended"
        done
    fi
    WAIT_SECONDS=10 wait_for alert_says "无法完成截图" || fail "$case: the alert does not say 无法完成截图: $(alert_text)"
    text=$(alert_text)
    grep -qF "$explanation" <<<"$text" || fail "$case: the alert does not explain \"$explanation\": $text"
    # Every text in it in Chinese: no line without a Han character.
    ! LC_ALL=C.UTF-8 grep -qvP '\p{Han}' <<<"$text" || fail "$case: the alert has a line not in Chinese: $text"
    sleep 0.3
    screenshot "$case-alert" HEADLESS-1
    echo "$case: alert after $took s: $(tr '\n' ' ' <<<"$text")"
    key -k Return
    WAIT_SECONDS=5 wait_for nothing_of_korvani || fail "$case: Return did not close the alert: $(views)"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$case: korvani ended: $(tail -5 "$KORVANI_LOG")"

    # At once, the real grim: the capture opens and Escape ends it.
    [ "$case" = missing ] && mv "$fake/grim.away" "$fake/grim"
    echo real >"$mode"
    relaunch "$case: then the real grim"
    key -k Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$case: Escape did not end the capture after the failure: $(views)"
    WAIT_SECONDS=3 wait_for nothing_of_korvani || fail "$case: a window of korvani stayed: $(views)"
done <<'CASES'
missing 找不到 grim，无法读取显示器画面。请安装 grim
hang 无法读取显示器画面。
failing 无法读取显示器画面。
garbage 无法读取显示器画面。
truncated-ppm 无法读取显示器画面。
truncated-png 无法读取显示器画面。
CASES

# ---- the in-process route: sway not answering its copies -----------------------------
# The same alert once the route's 10 seconds are up, grim not taken in its stead (it
# fails here), and the next capture works. sway is stopped as the capture starts and
# goes on once the time is up.
stop_bg "$KORVANI_PID"
start_korvani PATH="$fake" KORVANI_CAPTURE_ROUTE=screencopy QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
echo failing >"$mode"
started=$SECONDS
kill -STOP "$SWAY_PID"
as_user "$KORVANI_BIN" >>"$RESULTS/relaunch.log" 2>&1 || { kill -CONT "$SWAY_PID"; fail "screencopy: the second korvani exited with $?"; }
sleep 10.5
kill -CONT "$SWAY_PID"
WAIT_SECONDS=20 wait_for alert_up || fail "screencopy: no alert: $(views) $(tail -3 "$KORVANI_LOG")"
took=$((SECONDS - started))
[ "$took" -ge 10 ] || fail "screencopy: the alert came after $took s, before the route's 10 seconds were up"
overlays_gone || fail "screencopy: an overlay is up with the alert: $(views)"
WAIT_SECONDS=10 wait_for alert_says "无法读取显示器画面。" || fail "screencopy: the alert does not say 无法读取显示器画面。: $(alert_text)"
echo "screencopy unanswered: alert after $took s: $(alert_text | tr '\n' ' ')"
key -k Return
WAIT_SECONDS=5 wait_for nothing_of_korvani || fail "screencopy: Return did not close the alert: $(views)"
relaunch "screencopy: the next capture"
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "screencopy: Escape did not end the capture after the failure: $(views)"
stop_bg "$KORVANI_PID"
start_korvani PATH="$fake" KORVANI_CAPTURE_ROUTE=grim QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# ---- the compositor going away mid-capture ------------------------------------------
# A picture stored first must be whole afterwards; korvani must end by itself, not
# by a signal.
echo real >"$mode"
relaunch store
drag 1000 600 1300 800
sleep 0.3
key -M ctrl -M shift c -m shift -m ctrl
WAIT_SECONDS=5 wait_for overlays_gone || fail "store: Ctrl+Shift+C did not end the capture: $(views)"
clip_read text/plain "$RESULTS/stored-path.txt" || fail "store: the clipboard holds no text"
stored=$(cat "$RESULTS/stored-path.txt")
[ -f "$stored" ] || fail "store: no picture at \"$stored\""
before=$(md5sum <"$stored")
relaunch "compositor gone"
kill -9 "$SWAY_PID"
WAIT_SECONDS=10 wait_for ended "$KORVANI_PID" || fail "korvani still runs 10 s after the compositor went away"
wait "$KORVANI_PID"
status=$?
[ "$status" -lt 128 ] || fail "korvani ended by signal $((status - 128)) when the compositor went away: $(tail -5 "$KORVANI_LOG")"
! grep -qiE 'core dumped|segmentation|abort' "$KORVANI_LOG" || fail "korvani crashed when the compositor went away: $(tail -5 "$KORVANI_LOG")"
[ "$(md5sum <"$stored")" = "$before" ] || fail "the stored picture $stored changed when the compositor went away"
identify "$stored" >/dev/null 2>&1 || fail "the stored picture $stored is no longer a picture"
echo "compositor gone: korvani exited with $status ($(tail -1 "$KORVANI_LOG")); $stored intact"
