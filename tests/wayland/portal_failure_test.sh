# shellcheck shell=bash
# When the desktop portal answers a capture badly: refusing, failing, giving no file,
# a file that holds no picture, a symbolic link, a picture of the wrong size, an error
# for the call itself, or no answer within the 10 seconds a route has. A stand-in
# portal on the session bus gives each answer. Each ends in the capture error alert,
# in Chinese, with no overlay; its button closes it, and the next capture opens at
# once and Escape ends it. Files named in the answers are removed, and a link's target
# is left alone. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
/usr/bin/python3 -c 'import dbus, gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    skip "python3-dbus or gir1.2-atspi-2.0 is missing"
command -v convert >/dev/null || skip "ImageMagick is not installed"
here=$(dirname "${BASH_SOURCE[0]}")
cp "$here/../gnome/alert_text.py" "$here/fake_screenshot_portal.py" "$PRIVATE_HOME/bin/"
shots=$PRIVATE_HOME/portal-shots
mode=$PRIVATE_HOME/portal-mode
mkdir -p "$shots"
echo real >"$mode"
chown -R "$WL_USER:" "$PRIVATE_HOME/bin" "$shots" "$mode"

start_bg a11y /usr/libexec/at-spi-bus-launcher
WAIT_SECONDS=10 wait_for bus_has org.a11y.Bus || fail "the accessibility bus did not start: $(cat "$RESULTS/a11y.log")"
# The late answer of the silent case comes after the next capture has begun.
late=13
start_bg fake-portal /usr/bin/python3 "$PRIVATE_HOME/bin/fake_screenshot_portal.py" "$mode" "$shots" "$late"
WAIT_SECONDS=10 wait_for bus_has org.freedesktop.portal.Desktop ||
    fail "the stand-in portal did not start: $(cat "$RESULTS/fake-portal.log")"

start_korvani KORVANI_CAPTURE_ROUTE=portal QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
alert_text() { as_user timeout 10 /usr/bin/python3 "$PRIVATE_HOME/bin/alert_text.py" "$KORVANI_PID" 2>/dev/null; }
alert_up() { [ -n "$(korvani_windows)" ]; }
alert_says() { alert_text | grep -qF "$1"; }
nothing_of_korvani() { [ -z "$(views | awk -v pid="$KORVANI_PID" '$2 == pid')" ]; }
calls() { wc -l <"$shots/calls" 2>/dev/null || echo 0; }

relaunch "real portal first"
key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the first capture: $(views)"

# Each case: its name, the alert's explanation.
while read -r case explanation; do
    echo "$case" >"$mode"
    rm -f "$shots/link.png" "$shots/late"
    asked=$(calls)
    started=$SECONDS
    as_user "$KORVANI_BIN" >>"$RESULTS/relaunch.log" 2>&1 || fail "$case: the second korvani exited with $?"
    WAIT_SECONDS=20 wait_for alert_up || fail "$case: no alert: $(views) $(tail -3 "$KORVANI_LOG")"
    took=$((SECONDS - started))
    [ "$(calls)" -gt "$asked" ] || fail "$case: the capture did not ask the stand-in portal"
    overlays_gone || fail "$case: an overlay is up with the alert: $(views)"
    [ "$case" != silent ] || [ "$took" -ge 9 ] || fail "silent: the alert came after $took s, before the 10 seconds were up"
    WAIT_SECONDS=10 wait_for alert_says "无法完成截图" || fail "$case: the alert does not say 无法完成截图: $(alert_text)"
    text=$(alert_text)
    grep -qF "$explanation" <<<"$text" || fail "$case: the alert does not explain \"$explanation\": $text"
    ! LC_ALL=C.UTF-8 grep -qvP '\p{Han}' <<<"$text" || fail "$case: the alert has a line not in Chinese: $text"
    echo "$case: alert after $took s: $(tr '\n' ' ' <<<"$text")"
    case $case in
    garbage) [ ! -e "$shots/garbage.png" ] || fail "garbage: the portal's file was left behind" ;;
    link)
        [ -L "$shots/link.png" ] || fail "link: the link the portal named was removed or replaced"
        target=$(readlink "$shots/link.png")
        identify "$target" >/dev/null 2>&1 || fail "link: the link's target $target was touched"
        ;;
    esac
    key -k Return
    WAIT_SECONDS=5 wait_for nothing_of_korvani || fail "$case: Return did not close the alert: $(views)"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$case: korvani ended: $(tail -5 "$KORVANI_LOG")"

    echo real >"$mode"
    relaunch "$case: then the real portal"
    key -k Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$case: Escape did not end the capture after the failure: $(views)"
    WAIT_SECONDS=3 wait_for nothing_of_korvani || fail "$case: a window of korvani stayed: $(views)"
    if [ "$case" = silent ]; then
        # The answer that came too late opens nothing, and its file goes all the same.
        WAIT_SECONDS=$((late + 5)) wait_for test -s "$shots/late" || fail "silent: the late answer was never sent"
        file=$(cat "$shots/late")
        WAIT_SECONDS=3 wait_for sh -c "[ ! -e '$file' ]" || fail "silent: the late answer's file $file is still there"
        sleep 0.5
        overlays_gone || fail "silent: the late answer opened an overlay: $(views)"
        nothing_of_korvani || fail "silent: the late answer left a window: $(views)"
    fi
done <<'CASES'
refused 截图请求被拒绝，无法读取显示器画面。
failed 截图服务未能读取显示器画面，请重新截图。
no-uri 截图服务没有给出画面。
garbage 截图服务的画面无法读取。
link 截图服务的画面无法读取。
wrong-size 截图服务的画面与显示器不符，请重新截图。
error 找不到截图服务（桌面门户），无法读取显示器画面。
silent 截图服务没有回应，请重新截图。
CASES
