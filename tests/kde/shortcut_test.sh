# shellcheck shell=bash
# The shortcut through the portal's GlobalShortcuts (a stand-in portal on the bus,
# since a press cannot be driven here): at its start the program creates a session
# and asks for Ctrl+Shift+A as "CTRL+SHIFT+a"; the portal's Activated for it starts a
# capture, one overlay per output. A portal that refuses the binding leaves the
# program unbound: Activated then starts nothing. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$HERE/korvani_helpers.sh"

start_portal() {  # start_portal RUN [--refuse]
    PORTAL_LOG=$RESULTS/portal-$1.jsonl
    : >"$PORTAL_LOG"
    start_bg "portal-$1" "$PYTHON" "$HERE/fake_shortcuts_portal.py" "$PORTAL_LOG" "${@:2}"
    PORTAL_PID=$BG_PID
    WAIT_SECONDS=10 wait_for_line "$PORTAL_LOG" '"ready"' || fail "$1: the stand-in portal did not start: $(cat "$RESULTS/portal-$1.log")"
}
press() {
    "$PYTHON" - "$1" <<'PY'
import sys
import dbus
portal = dbus.Interface(dbus.SessionBus().get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"),
                        "org.korvani.test.FakePortal")
print(int(portal.Press(sys.argv[1])))
PY
}

start_bg pattern-a "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-a 1700 1000 1
start_bg pattern-b "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-b 1500 900 2
sleep 1.5
place_window korvani-test-a 100 40 1700 1000 || fail "KWin did not run the script that places the windows"
place_window korvani-test-b 2100 100 1500 900
sleep 0.5

# ---- bound: the portal's press starts a capture -------------------------------------
start_portal bound
start_korvani bound "$KORVANI_BIN"
grep -q '"call": "CreateSession"' "$PORTAL_LOG" || fail "no session was created: $(cat "$PORTAL_LOG")"
bind=$(grep '"call": "BindShortcuts"' "$PORTAL_LOG") || fail "the binding was not asked for: $(cat "$PORTAL_LOG")"
grep -q '"known": true' <<<"$bind" || fail "the binding named a session the portal did not create: $bind"
grep -q '"id": "capture"' <<<"$bind" || fail "the binding's id is not capture: $bind"
grep -q '"preferred_trigger": "CTRL+SHIFT+a"' <<<"$bind" || fail "the preferred trigger is not CTRL+SHIFT+a: $bind"
for output in "${OUTPUTS[@]}"; do shot "bound-before-$output" "$output" || fail "no picture of $output"; done
# Another shortcut's press is not ours.
[ "$(press other)" = 1 ] || fail "the stand-in portal has not one session"
sleep 1
all_dimmed bound && fail "a press of another shortcut started a capture"
[ "$(press capture)" = 1 ] || fail "the stand-in portal has not one session"
WAIT_SECONDS=10 wait_for all_dimmed bound ||
    fail "the portal's press did not bring the overlays up: $(cat "$RESULTS"/bound-pixels-*.txt)"
echo "bound: $(head -1 "$RESULTS/bound-pixels-Virtual-0.txt") on Virtual-0 after the press"
stop_bg "$KORVANI_PID"
stop_bg "$PORTAL_PID"

# ---- refused: unbound, a press starts nothing ----------------------------------------
start_portal refused --refuse
start_korvani refused "$KORVANI_BIN"
grep -q '"call": "BindShortcuts"' "$PORTAL_LOG" || fail "the binding was not asked for: $(cat "$PORTAL_LOG")"
for output in "${OUTPUTS[@]}"; do shot "refused-before-$output" "$output" || fail "no picture of $output"; done
[ "$(press capture)" = 1 ] || fail "the stand-in portal has not one session"
sleep 1.5
all_dimmed refused && fail "a press started a capture though the portal refused the binding"
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani ended after the refusal: $(tail -5 "$KORVANI_LOG")"
echo "refused: the press started no capture"
