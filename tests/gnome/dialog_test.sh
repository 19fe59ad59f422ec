# shellcheck shell=bash
# GNOME's one-time question with nothing stored: the first capture brings up the
# shell's "Allow Applications to Take Screenshots?" dialog, in front, with no overlay
# up while it is, and no alert either, however long it stays. Allow (keys sent to the
# shell) lets that capture go on: one overlay per monitor over its picture from
# before, without the dialog; the answer is stored and the next capture asks nothing.
# Deny brings the alert that says where to allow it, no overlay, "no" is stored, and
# the next capture is refused at once, without the dialog. Sourced by harness.sh.
DIMMED=$HERE/../kde/dimmed_check.py
# As in capture_test.sh: each overlay's hint, GNOME's banner; and the stage's corner
# below the smaller monitor, which is no monitor's.
SKIPS=(--skip 0,1028,460,52 --skip 1920,668,460,52 --skip 700,0,520,140 --skip 1920,720,1280,360)

[ -x "$KORVANI_BIN" ] || fail "korvani is not built in $KORVANI_BUILD"
dialog_up() { [[ $(on_shell dialog) == up* ]]; }
dialog_focus() { local state; state=$(on_shell dialog); [ "${state#up }" = "$1" ]; }
dimmed() {  # dimmed RUN: the stage now is RUN-before dimmed
    stage "$1-after" || return 1
    "$PYTHON" "$DIMMED" "$RESULTS/$1-before.ppm" "$RESULTS/$1-after.ppm" "${SKIPS[@]}" >"$RESULTS/$1-pixels.txt" 2>&1
}
stored() {
    "$PYTHON" - <<'PY'
import dbus
store = dbus.Interface(dbus.SessionBus().get_object("org.freedesktop.impl.portal.PermissionStore",
                                                    "/org/freedesktop/impl/portal/PermissionStore"),
                       "org.freedesktop.impl.portal.PermissionStore")
try:
    table, _ = store.Lookup("screenshot", "screenshot")
    print(" ".join(table.get("", ["none"])))
except dbus.DBusException:
    print("none")
PY
}
pictures_left() { find "$HOME" -name '*.png' 2>/dev/null; }
end_capture() {  # Escape ends the capture; the overlays go
    WAIT_SECONDS=5 wait_for overlay_has_keys || fail "$1: no overlay has the keyboard: $(on_shell focus)"
    on_shell keys Escape
    WAIT_SECONDS=5 wait_for no_overlay || fail "$1: Escape did not end the capture; the keyboard is on: $(on_shell focus)"
}

start_bg pattern "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-a 1500 900 1
sleep 1.5
start_korvani dialog
[ "$(stored)" = none ] || fail "an answer is stored before the first capture: $(stored)"

# ---- the first capture asks ------------------------------------------------------------
stage allow-before || fail "no picture from the shell: $(tail -2 "$RESULTS/shots.log")"
: >"$RESULTS/relaunch.log"
relaunch allow
WAIT_SECONDS=10 wait_for dialog_up || fail "no permission dialog came with nothing stored"
stage allow-dialog || fail "no picture from the shell"
dialog_focus Deny || fail "the dialog's keyboard is not on Deny: $(on_shell dialog)"
no_overlay || fail "overlays are up while the dialog is: $(on_shell windows "$KORVANI_PID")"
# Started again meanwhile (from a terminal: the dialog holds the keyboard), the
# program still waits for the one answer.
relaunch allow-again
# Longer than a capture waits for a portal that is not asking anything.
sleep 11
dialog_up || fail "the dialog went away by itself"
no_overlay || fail "overlays came up while the dialog is: $(on_shell windows "$KORVANI_PID")"
[ -z "$(others)" ] || fail "korvani showed a window while the dialog is up: $(others)"
echo "dialog: up, in front, Deny first; no overlay and no alert after 11 s"

# ---- Allow: the capture goes on, of the screen without the dialog ------------------------
on_shell keys Tab
dialog_focus Allow || fail "Tab did not reach Allow: $(on_shell dialog)"
on_shell keys Return
WAIT_SECONDS=10 wait_for both_overlays || fail "no overlays after Allow: $(on_shell windows "$KORVANI_PID")"
[ -z "$(others)" ] || fail "korvani showed more than its overlays after Allow: $(others)"
WAIT_SECONDS=5 wait_for dimmed allow ||
    fail "the overlays do not show the monitors' pictures from before the dialog: $(cat "$RESULTS/allow-pixels.txt")"
dialog_up && fail "the dialog is still up under the overlays"
[ "$(stored)" = yes ] || fail "Allow was not stored: $(stored)"
[ -z "$(pictures_left)" ] || fail "the portal's pictures were left behind: $(pictures_left)"
echo "allowed: $(head -1 "$RESULTS/allow-pixels.txt")"
end_capture allow

# ---- the next capture asks nothing -------------------------------------------------------
stage again-before || fail "no picture from the shell"
relaunch again
WAIT_SECONDS=10 wait_for both_overlays || fail "no overlays on the capture after Allow"
dialog_up && fail "the dialog came again after Allow"
WAIT_SECONDS=5 wait_for dimmed again ||
    fail "the overlays do not show the monitors' pictures from before: $(cat "$RESULTS/again-pixels.txt")"
echo "again: no dialog, $(head -1 "$RESULTS/again-pixels.txt")"
end_capture again

# ---- Deny: the alert that says where to allow it, no overlay -----------------------------
"$PYTHON" -c 'import dbus; dbus.Interface(dbus.SessionBus().get_object("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore"), "org.freedesktop.impl.portal.PermissionStore").DeletePermission("screenshot", "screenshot", "")' ||
    fail "could not remove the stored answer"
relaunch deny
WAIT_SECONDS=10 wait_for dialog_up || fail "no permission dialog after the answer was removed"
dialog_focus Deny || fail "the dialog's keyboard is not on Deny: $(on_shell dialog)"
on_shell keys Return
WAIT_SECONDS=10 wait_for alert_up || fail "no alert after Deny: $(on_shell windows "$KORVANI_PID")"
WAIT_SECONDS=5 wait_for refusal_alert || fail "the alert after Deny does not say where to allow it: $(alert_text)"
no_overlay || fail "an overlay is up after Deny"
[ "$(stored)" = no ] || fail "Deny was not stored: $(stored)"
stage deny-alert || fail "no picture from the shell"
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani ended after Deny: $(tail -5 "$KORVANI_LOG")"
echo "denied: no overlay, \"no\" stored, the alert: $(alert_text | tail -1)"
on_shell close "$KORVANI_PID"
WAIT_SECONDS=5 wait_for eval '! alert_up' || fail "the alert did not close"

# ---- and the next capture is refused at once ---------------------------------------------
relaunch refused
WAIT_SECONDS=10 wait_for alert_up || fail "no alert on the capture after Deny"
WAIT_SECONDS=5 wait_for refusal_alert || fail "the alert after Deny does not say where to allow it: $(alert_text)"
dialog_up && fail "the dialog came again after Deny"
no_overlay || fail "an overlay is up on the capture after Deny"
echo "refused: the alert again, no dialog"
on_shell close "$KORVANI_PID"
