# shellcheck shell=bash
# The shortcut through the portal's GlobalShortcuts, with a stand-in tray on the bus
# whose item's tooltip shows the state. Against the real portal and its KDE backend
# (which binds through KWin's global shortcuts): the program creates a session that
# offers Ctrl+Shift+A, KWin has it bound under the program's entry, the tooltip says
# it is registered, and Ctrl+Shift+A pressed through KWin's fake input brings one
# overlay per output up. Against a stand-in portal that refuses the binding, the
# tooltip says to bind it in the desktop's settings and neither the portal's Activated
# nor the keys start anything. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$HERE/korvani_helpers.sh"
REGISTERED="Korvani · Ctrl+Shift+A 截取区域"
IN_SETTINGS="快捷键：请在桌面设置中绑定 Ctrl+Shift+A（运行 korvani）"

start_input
input_cmd move 960 540
start_bg tray "$PYTHON" "$HERE/../tray_host.py" "$RESULTS/tray.items"
WAIT_SECONDS=10 wait_for_line "$RESULTS/tray.items" ready || fail "the stand-in tray did not start: $(cat "$RESULTS/tray.log")"

tooltip_is() {  # tooltip_is TEXT: the program's tray item shows TEXT (last seen in $TOOLTIP)
    grep -q '^item ' "$RESULTS/tray.items" || return 1
    TOOLTIP=$("$PYTHON" "$HERE/../tray_host.py" tooltip "$RESULTS/tray.items" 2>&1)
    [ "$TOOLTIP" = "$1" ]
}
# The program with the tray there: up once its tooltip says TEXT.
start_with_tray() {  # start_with_tray RUN TEXT
    : >"$RESULTS/tray.items"
    KORVANI_RUNNING=$KORVANI_BIN
    start_bg "korvani-$1" "$KORVANI_BIN"
    KORVANI_PID=$BG_PID
    KORVANI_LOG=$RESULTS/korvani-$1.log
    TOOLTIP="(no tray item)"
    WAIT_SECONDS=15 wait_for tooltip_is "$2"
    tooltip_is "$2" || fail "$1: the tooltip is \"$TOOLTIP\", not \"$2\": $(cat "$KORVANI_LOG")"
}

two_windows

# ---- refused by a stand-in portal: the settings text, a press starts nothing --------
PORTAL_LOG=$RESULTS/portal-refused.jsonl
: >"$PORTAL_LOG"
start_bg portal-refused "$PYTHON" "$HERE/fake_shortcuts_portal.py" "$PORTAL_LOG" --refuse
PORTAL_PID=$BG_PID
WAIT_SECONDS=10 wait_for_line "$PORTAL_LOG" '"ready"' || fail "the stand-in portal did not start: $(cat "$RESULTS/portal-refused.log")"
start_with_tray refused "$IN_SETTINGS"
bind=$(grep '"call": "BindShortcuts"' "$PORTAL_LOG") || fail "the binding was not asked for: $(cat "$PORTAL_LOG")"
grep -q '"known": true' <<<"$bind" || fail "the binding named a session the portal did not create: $bind"
grep -q '"preferred_trigger": "CTRL+SHIFT+a"' <<<"$bind" || fail "the preferred trigger is not CTRL+SHIFT+a: $bind"
for output in "${OUTPUTS[@]}"; do shot "refused-before-$output" "$output" || fail "no picture of $output"; done
"$PYTHON" - <<'PY' || fail "the stand-in portal could not send the press"
import dbus
portal = dbus.Interface(dbus.SessionBus().get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"),
                        "org.korvani.test.FakePortal")
assert int(portal.Press("capture")) == 1
PY
input_cmd chord 29 42 30  # evdev: left Ctrl, left Shift, A
sleep 1.5
all_dimmed refused && fail "a press started a capture though the portal refused the binding"
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani ended after the refusal: $(tail -5 "$KORVANI_LOG")"
echo "refused: the tooltip says to bind it in the settings; neither press started a capture"
# The host lists the item by its title: the program's name, not its desktop file's id.
title=$("$PYTHON" "$HERE/../tray_host.py" title "$RESULTS/tray.items" 2>&1)
[ "$title" = Korvani ] || fail "the tray item's title is \"$title\", not \"Korvani\""
stop_bg "$KORVANI_PID"
stop_bg "$PORTAL_PID"

# ---- bound by the real portal: registered, and the activation captures ---------------
for service in org.freedesktop.portal.Desktop org.freedesktop.impl.portal.desktop.kde \
    org.freedesktop.impl.portal.PermissionStore org.freedesktop.portal.Documents; do
    ln -s "/usr/share/dbus-1/services/$service.service" "$SERVICES/"
done
[ -x /usr/libexec/xdg-desktop-portal ] || skip "xdg-desktop-portal is not installed"
[ -e /usr/share/dbus-1/services/org.freedesktop.impl.portal.desktop.kde.service ] || skip "xdg-desktop-portal-kde is not installed"
start_with_tray bound "$REGISTERED"
# KWin holds the binding now: the program's entry, with the combination it asked for
# (Qt's code for Ctrl+Shift+A).
"$PYTHON" - >"$RESULTS/kglobalaccel.txt" 2>&1 <<'PY' || fail "KWin has not bound the shortcut: $(cat "$RESULTS/kglobalaccel.txt")"
import sys
import dbus
bus = dbus.SessionBus()
accel = dbus.Interface(bus.get_object("org.kde.kglobalaccel", "/kglobalaccel"), "org.kde.KGlobalAccel")
components = [str(c) for c in accel.allComponents()]
print(components)
if "/component/korvani" not in components:
    sys.exit("no entry for the program")
component = dbus.Interface(bus.get_object("org.kde.kglobalaccel", "/component/korvani"), "org.kde.kglobalaccel.Component")
infos = {str(i[0]): [int(k) for k in i[6]] for i in component.allShortcutInfos()}
print(infos)
CTRL, SHIFT, KEY_A = 0x04000000, 0x02000000, 0x41
if infos != {"capture": [CTRL | SHIFT | KEY_A]}:
    sys.exit("not capture on Ctrl+Shift+A")
PY
for output in "${OUTPUTS[@]}"; do shot "bound-before-$output" "$output" || fail "no picture of $output"; done
all_dimmed bound && fail "the overlays are up before the shortcut was pressed"
input_cmd chord 29 42 30  # evdev: left Ctrl, left Shift, A
WAIT_SECONDS=10 wait_for all_dimmed bound "$HOVERED" "$LOUPE" ||
    fail "Ctrl+Shift+A did not bring the overlays up, the window under the pointer highlighted: $(cat "$RESULTS"/bound-pixels-*.txt)"
echo "bound: $(head -1 "$RESULTS/bound-pixels-Virtual-0.txt") on Virtual-0 (the window under the pointer undimmed) after Ctrl+Shift+A"
