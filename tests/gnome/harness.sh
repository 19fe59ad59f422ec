#!/usr/bin/env bash
# Runs one GNOME tier test (a bash file sourced here) inside its own session: a
# stand-in system bus with a mock logind, a private session bus, GNOME Shell
# headless on two virtual monitors (1920x1080 and 1280x720), private XDG folders.
# Ends everything it started. Exit 77 with one line when GNOME Shell cannot start.
#
#   KORVANI_BUILD=build/release tests/gnome/harness.sh tests/gnome/capture_test.sh
set -uo pipefail
# shellcheck source=../session_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../session_common.sh" "$1" tests/gnome/results
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

command -v gnome-shell >/dev/null || skip "gnome-shell is not installed (scripts/setup.sh installs the GNOME tier's packages)"
"$PYTHON" -c 'import dbus, dbusmock, gi' 2>/dev/null || skip "python3-dbus, python3-dbusmock or python3-gi is missing"
[ -x /usr/libexec/xdg-desktop-portal ] || skip "xdg-desktop-portal is not installed"

private_session GNOME

# GNOME Shell wants logind on the system bus: a bus of our own stands in, with
# dbusmock's logind on it.
start_bus system-bus "$SESSION/system_bus" "the stand-in system bus" --session
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$SESSION/system_bus
start_bg logind "$PYTHON" -m dbusmock --system --template logind
# The session bus, with the standard activatable services (the portals, dconf).
start_bus session-bus "$SESSION/bus" "the session bus" --session
export DBUS_SESSION_BUS_ADDRESS=unix:path=$SESSION/bus

# The tests of our shell extension (extension_*_test.sh, and the benchmark
# gnome_extension_latency.run) run the program as
# `cmake --install` puts it into a prefix of their own, with the extension installed
# there and enabled before the shell starts, as GNOME reads extensions only then.
EXTENSION=korvani@korvani.org
case $test_name in
extension_* | *_extension_*)
    PREFIX=$SESSION/prefix
    cmake --install "$KORVANI_BUILD" --prefix "$PREFIX" >"$RESULTS/install.log" 2>&1 ||
        fail "cmake --install failed: $(tail -2 "$RESULTS/install.log")"
    export XDG_DATA_DIRS=$PREFIX/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
    KORVANI_BIN=$PREFIX/bin/korvani
    gsettings set org.gnome.shell enabled-extensions "['$EXTENSION']" ||
        fail "could not enable the extension $EXTENSION"
    ;;
esac

# Unsafe mode opens the shell's Eval and Screenshot to the tests (shell.py): they
# read its windows and dialogs and send it keys. The program uses neither.
start_bg shell gnome-shell --headless --unsafe-mode --wayland --wayland-display korvani-gnome --no-x11 \
    --virtual-monitor 1920x1080 --virtual-monitor 1280x720
SHELL_PID=$BG_PID
export WAYLAND_DISPLAY=korvani-gnome
wait_for_line "$RESULTS/shell.log" "GNOME Shell started" 30 ||
    skip "gnome-shell --headless did not come up: $(grep -v warning "$RESULTS/shell.log" | tail -2 | tr '\n' ' ')"
# The portals start on demand, from the bus: they must find the compositor.
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE >/dev/null 2>&1 ||
    fail "could not hand the session's environment to the bus"
# The overview it starts in and the banners would move under the overlays.
gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive "<false>" >/dev/null ||
    fail "could not leave the overview"
sleep 1

# set_permission yes|no: the portal's stored answer for programs outside a sandbox.
set_permission() {
    "$PYTHON" - "$1" <<'PY'
import sys
import dbus
store = dbus.Interface(dbus.SessionBus().get_object("org.freedesktop.impl.portal.PermissionStore",
                                                    "/org/freedesktop/impl/portal/PermissionStore"),
                       "org.freedesktop.impl.portal.PermissionStore")
store.SetPermission("screenshot", True, "screenshot", "", [sys.argv[1]])
PY
}
# shot NAME: $RESULTS/NAME.ppm, every monitor as the portal has it now (needs the
# permission set to yes: the test's interpreter is a program outside a sandbox too).
shot() { "$PYTHON" "$HERE/portal_shot.py" "$RESULTS/$1.ppm" >>"$RESULTS/shots.log" 2>&1; }

# What the shell shows, through shell.py: korvani's windows that cover a whole
# monitor are its overlays; a window of its own titled Korvani is an alert.
on_shell() { "$PYTHON" "$HERE/shell.py" "$@"; }
stage() { on_shell shot "$RESULTS/$1.ppm" 2>>"$RESULTS/shots.log"; }
overlays() { on_shell windows "$KORVANI_PID" | grep -cE '^(0 0 1920 1080|1920 0 1280 720) '; }
no_overlay() { [ "$(overlays)" = 0 ]; }
# A key typed before an overlay holds the keyboard goes to the window that had it.
overlay_has_keys() { on_shell focus | grep -qE "^$KORVANI_PID (0 0 1920 1080|1920 0 1280 720) "; }
both_overlays() { [ "$(overlays)" = 2 ]; }
others() { on_shell windows "$KORVANI_PID" | grep -vE '^(0 0 1920 1080|1920 0 1280 720) '; }
alert_up() { others | grep -q ' Korvani$'; }
# The alerts' texts, through the accessibility bus (alert_text.py).
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
alert_text() { timeout 10 "$PYTHON" "$HERE/alert_text.py" "$KORVANI_PID"; }
# GNOME's refusal: the alert says where in the settings to allow it.
refusal_alert() { alert_text | grep -qF "GNOME 设置 → 应用 → Korvani → 截图"; }

echo "GNOME Shell up on two virtual monitors; running $test_name"
run_test "$@"
