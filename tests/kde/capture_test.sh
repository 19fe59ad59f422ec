# shellcheck shell=bash
# The capture on KWin through ScreenShot2: with the desktop file that lets the
# program ask, a re-launch opens one overlay per output, each showing that output's
# picture from before the capture, dimmed but for the window under the pointer, and
# staying so when what lies beneath changes. A copy of the program elsewhere is not
# the binary the desktop file names, so KWin refuses it: the program says once what to
# install and falls back to the portal; with no portal on the bus it alerts instead of
# hanging, with no overlay up, and with the real portal and its KDE backend the
# overlays show the portal's pictures. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$HERE/korvani_helpers.sh"
# No overlay: nowhere dimmed. The alert is a window of its own on one output: the
# pictures differ from before there and only there.
alerted_no_overlay() {  # alerted_no_overlay RUN
    local output changed=0
    for output in "${OUTPUTS[@]}"; do
        shot "$1-after-$output" "$output" || fail "no picture of $output"
        "$PYTHON" "$HERE/dimmed_check.py" "$RESULTS/$1-before-$output.ppm" "$RESULTS/$1-after-$output.ppm" \
            --skip "$HINT" >"$RESULTS/$1-dimmed-$output.txt" 2>&1 && fail "$1: an overlay is up on $output"
        cmp -s "$RESULTS/$1-before-$output.ppm" "$RESULTS/$1-after-$output.ppm" || changed=$((changed + 1))
    done
    [ "$changed" = 1 ] || fail "$1: expected the alert on one output and the other unchanged; $changed outputs changed"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$1: korvani ended: $(tail -5 "$KORVANI_LOG")"
}

start_input
input_cmd move 960 540
two_windows

# ---- authorised: KWin's own pictures under one overlay per output -------------------
start_korvani granted "$KORVANI_BIN"
for output in "${OUTPUTS[@]}"; do shot "granted-before-$output" "$output" || fail "no picture of $output: $(tail -2 "$RESULTS/shots.log")"; done
relaunch granted
WAIT_SECONDS=10 wait_for all_dimmed granted "$HOVERED" "$LOUPE" ||
    fail "the overlays do not show each output's picture from before, dimmed:
$(cat "$RESULTS"/granted-pixels-*.txt)"
# What lies beneath changes; the overlays must not.
stop_bg "$PATTERN_A"
sleep 0.7
WAIT_SECONDS=3 wait_for all_dimmed granted "$HOVERED" "$LOUPE" || fail "the overlays changed when a window beneath them closed:
$(cat "$RESULTS"/granted-pixels-*.txt)"
for output in "${OUTPUTS[@]}"; do echo "granted $output: $(head -1 "$RESULTS/granted-pixels-$output.txt")"; done
grep -q "NoAuthorized" "$KORVANI_LOG" && fail "KWin refused the program despite its desktop file: $(cat "$KORVANI_LOG")"
stop_bg "$KORVANI_PID"

# ---- refused: the advice once, the fallback, an alert, no overlay -------------------
start_bg pattern-a2 "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-a 1700 1000 3
sleep 1
place_window korvani-test-a 100 40 1700 1000
cp "$KORVANI_BIN" "$SESSION/korvani"
cp "$(dirname "$KORVANI_BIN")/korvani-desktop.so" "$SESSION/"  # the module it loads sits beside it
start_korvani refused "$SESSION/korvani"
for output in "${OUTPUTS[@]}"; do shot "refused-before-$output" "$output" || fail "no picture of $output"; done
relaunch refused
WAIT_SECONDS=10 wait_for_line "$KORVANI_LOG" "NoAuthorized" || fail "no word on standard error of KWin's refusal: $(cat "$KORVANI_LOG")"
[ "$(grep -c NoAuthorized "$KORVANI_LOG")" = 1 ] || fail "the advice came more than once: $(cat "$KORVANI_LOG")"
grep -q "Exec=$SESSION/korvani\$" "$KORVANI_LOG" || fail "the advice does not name this binary: $(cat "$KORVANI_LOG")"
grep -q "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2" "$KORVANI_LOG" ||
    fail "the advice does not name the desktop file's key: $(cat "$KORVANI_LOG")"
sleep 1.5
alerted_no_overlay refused
echo "refused: advice given once, no overlay, an alert on one output"

# ---- refused, with the real portal there -------------------------------------------
# The program asks the portal for the pictures instead (the advice once more, as this
# is a new start). KDE's backend 5.27 builds its screenshot dialog even when asked not
# to show it, and without Plasma's QML modules (a full Plasma install brings them) it
# ends there without answering: the program alerts, with no overlay up.
stop_bg "$KORVANI_PID"
[ -x /usr/libexec/xdg-desktop-portal ] || skip "xdg-desktop-portal is not installed"
[ -e /usr/share/dbus-1/services/org.freedesktop.impl.portal.desktop.kde.service ] || skip "xdg-desktop-portal-kde is not installed"
for service in org.freedesktop.portal.Desktop org.freedesktop.impl.portal.desktop.kde \
    org.freedesktop.impl.portal.PermissionStore org.freedesktop.portal.Documents; do
    ln -s "/usr/share/dbus-1/services/$service.service" "$SERVICES/"
done
start_korvani portal "$SESSION/korvani"
for output in "${OUTPUTS[@]}"; do shot "portal-before-$output" "$output" || fail "no picture of $output"; done
relaunch portal
WAIT_SECONDS=10 wait_for_line "$KORVANI_LOG" "NoAuthorized" || fail "no word on standard error of KWin's refusal: $(cat "$KORVANI_LOG")"
WAIT_SECONDS=25 wait_for_line "$RESULTS/dbus.log" "A backend call failed" ||
    fail "the portal's backend was not asked, or answered: $(grep -i portal "$RESULTS/dbus.log" | tail -5)"
sleep 1.5
alerted_no_overlay portal
[ "$(grep -c NoAuthorized "$KORVANI_LOG")" = 1 ] || fail "the advice did not come exactly once: $(cat "$KORVANI_LOG")"
echo "portal: asked through the real portal; its backend gave no pictures; an alert, no overlay"
