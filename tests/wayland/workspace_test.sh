# shellcheck shell=bash
# A workspace switched to during a capture on sway (by the user's own key binding)
# ends the capture, as a change of the displays does: no overlay is left on the
# workspace that went out of sight, sway stays on the workspace the user chose, and
# the shortcut opens a capture there at once. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

open_window korvani-test-a 1 200 150 600 400
open_window korvani-test-b 2 2300 300 500 350
sway_cmd '[app_id="^korvani-test-a$"] fullscreen enable' >/dev/null
sway_cmd bindsym Mod4+5 workspace 5 >/dev/null || fail "sway did not take the workspace binding"
sway_cmd bindsym Mod4+6 workspace 6 >/dev/null
start_korvani
current_workspace() {  # current_workspace OUTPUT
    sway_cmd -t get_outputs -r | python3 -c '
import json, sys
print(next(o["current_workspace"] for o in json.load(sys.stdin) if o["name"] == sys.argv[1]))' "$1"
}

# Each case: name, where the user clicks first (that output's overlay then has the
# keys, and the click selects the window there), the binding pressed, the output
# whose workspace it switches, the workspace it shows.
while read -r run px py press output switched; do
    relaunch "$run"
    pointer_to "$px" "$py"
    click
    sleep 0.3
    key -M logo "$press" -m logo
    WAIT_SECONDS=5 wait_for overlays_gone ||
        fail "$run: the capture stayed open after the switch to workspace $switched: $(views)"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$run: korvani ended: $(tail -5 "$KORVANI_LOG")"
    [ "$(current_workspace "$output")" = "$switched" ] ||
        fail "$run: $output went back to workspace $(current_workspace "$output") after the capture ended"
    # The shortcut works at once, on what is shown now.
    relaunch "$run, the next capture"
    key -k Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Escape did not end the next capture: $(views)"
    echo "$run: the switch to workspace $switched on $output ended the capture; the next one opened at once"
done <<'CASES'
from-a-full-screen-window 900 500 5 HEADLESS-1 5
on-the-other-output 2500 500 6 HEADLESS-2 6
CASES
# Back on the workspace left, its full-screen window is full screen again.
sway_cmd workspace 1 >/dev/null
sleep 0.5
views | grep -q ' HEADLESS-1 1 [01] .* korvani-test-a$' ||
    fail "window a is no longer full screen on the workspace left during the capture: $(views)"
echo "back on workspace 1: window a full screen as before"
