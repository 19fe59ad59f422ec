# shellcheck shell=bash
# Through our shell extension (the program as installed, the extension enabled before
# the shell started), each overlay of a capture hands the shell one full buffer: the
# configures that follow once both are up (the keyboard going from one overlay to the
# other) are acknowledged without the same pixels again, which the shell would upload
# as a whole monitor once more. Read from the program's own Wayland requests
# (WAYLAND_DEBUG), for a capture with new windows and one with the windows kept from
# before. Sourced by harness.sh.
[ -x "$KORVANI_BIN" ] || fail "korvani is not installed in $KORVANI_BIN"

start_bg korvani env WAYLAND_DEBUG=1 "$KORVANI_BIN"
KORVANI_PID=$BG_PID
KORVANI_LOG=$RESULTS/korvani.log
wait_for_line "$KORVANI_LOG" "no system tray" 10 || fail "korvani did not come up: $(grep '^korvani' "$KORVANI_LOG")"
# The test's keyboard comes into being with its first key, which no client hears.
on_shell keys Shift_L
sleep 0.5

# buffers_of FROM: for each overlay made after line FROM of the log, "SURFACE ATTACHES
# ACKS-AFTER-ITS-FIRST-BUFFER", one a line.
buffers_of() {
    tail -n +"$1" "$KORVANI_LOG" | "$PYTHON" -c '
import re, sys
roles, attaches, acks = {}, {}, {}
for line in sys.stdin:
    m = re.search(r"-> xdg_wm_base@\d+\.get_xdg_surface\(new id (xdg_surface@\d+), (wl_surface@\d+)\)", line)
    if m:
        roles[m.group(1)] = m.group(2)
        attaches[m.group(2)] = acks[m.group(2)] = 0
        continue
    m = re.search(r"-> (wl_surface@\d+)\.attach\(wl_buffer", line)
    if m and m.group(1) in attaches:
        attaches[m.group(1)] += 1
    m = re.search(r"-> (xdg_surface@\d+)\.ack_configure\(", line)
    if m and m.group(1) in roles and attaches[roles[m.group(1)]] > 0:
        acks[roles[m.group(1)]] += 1
for surface in attaches:
    print(surface, attaches[surface], acks[surface])
'
}

for run in new kept; do
    from=$(($(wc -l <"$KORVANI_LOG") + 1))
    "$KORVANI_BIN" >>"$RESULTS/relaunch.log" 2>&1 || fail "$run: the second korvani exited with $?"
    WAIT_SECONDS=5 wait_for both_overlays || fail "$run: the overlays did not come up: $(on_shell windows "$KORVANI_PID")"
    WAIT_SECONDS=5 wait_for overlay_has_keys || fail "$run: no overlay has the keyboard: $(on_shell focus)"
    # The shell's configures for the keyboard's moves come within a frame or two.
    sleep 1
    buffers_of "$from" >"$RESULTS/$run-buffers.txt"
    on_shell keys Escape
    WAIT_SECONDS=5 wait_for no_overlay || fail "$run: the overlays stayed after Escape"
    [ "$(wc -l <"$RESULTS/$run-buffers.txt")" = 2 ] ||
        fail "$run: not two overlays made in the capture: $(cat "$RESULTS/$run-buffers.txt")"
    while read -r surface attached acked; do
        [ "$attached" = 1 ] || fail "$run: the overlay $surface handed over $attached buffers"
        # Without a configure after its first buffer, this capture showed nothing here.
        ((acked >= 1)) || fail "$run: the overlay $surface acknowledged no configure once shown"
    done <"$RESULTS/$run-buffers.txt"
    echo "$run: $(tr '\n' ';' <"$RESULTS/$run-buffers.txt")"
    sleep 0.5
done
