# shellcheck shell=bash
# A second start and the resident's hand-off socket under clients that misbehave:
# a flood of idle connections, a request without end, a lost socket file, a
# resident that is stopped, ten first starts at once, and a second X display.
# Sourced by harness.sh (monitors L and R of 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
client="python3 $(dirname "${BASH_SOURCE[0]}")/handoff_client.py"
socket=$XDG_RUNTIME_DIR/korvani-x11-${DISPLAY#:}.socket

residents() { pgrep -fx "$korvani" | wc -l; }
# Sockets only: the count of other descriptors moves with the program's worker threads.
sockets() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 -lname 'socket:*' | wc -l; }
cancel_capture() {
    WAIT_SECONDS=5 wait_for overlays_shown || fail "$1: no capture to cancel"
    sleep 0.2
    key Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$1: Escape did not end the capture"
}

start_korvani
[ -S "$socket" ] || fail "no socket at $socket: $(ls -la "$XDG_RUNTIME_DIR")"
[ "$(stat -c %a "$socket")" = 700 ] || [ "$(stat -c %a "$socket")" = 600 ] || fail "the socket is open to others"
relaunch "plain re-launch"
cancel_capture "plain re-launch"
baseline=$(sockets "$KORVANI_PID")

# ---- a flood of idle connections holds only a few descriptors, and briefly ------
start_bg flood $client flood "$socket" 200 6
flood=$BG_PID
wait_for_line "$RESULTS/flood.log" held || fail "the flood did not get going"
during=$(sockets "$KORVANI_PID")
[ "$during" -le $((baseline + 8)) ] || fail "200 idle clients hold $((during - baseline)) sockets of the resident"
# The hot key still works, and so does a re-launch while the flood holds its connections.
key ctrl+shift+a
WAIT_SECONDS=5 wait_for overlays_shown || fail "the hot key opened no capture during the flood"
cancel_capture "hot key during the flood"
relaunch "re-launch during the flood"
cancel_capture "re-launch during the flood"
wait "$flood"
grep -qx "held 200" "$RESULTS/flood.log" && grep -qx "closed 200" "$RESULTS/flood.log" || fail "not every idle connection was accepted and closed: $(cat "$RESULTS/flood.log")"
[ "$(sockets "$KORVANI_PID")" = "$baseline" ] || fail "the flood left sockets behind: $baseline before, $(sockets "$KORVANI_PID") after"

# ---- requests: only "capture" is answered; a long one is cut off ---------------
for case in "capture\\n|ok" "captur|(closed)" "hello\\n|(closed)" "capture please\\n|(closed)"; do
    sent=${case%%|*}
    expected=${case#*|}
    answer=$($client ask "$socket" "$sent")
    [ "$answer" = "$expected" ] || fail "the request '$sent' was answered '$answer', expected '$expected'"
    [ "$expected" = ok ] && cancel_capture "request '$sent'"
done
for size in 300 100000000; do
    answer=$($client send "$socket" $size)
    case $answer in
    "closed after "*) [ "${answer#closed after }" -lt 1000000 ] || fail "$size bytes without a newline: the resident took ${answer#closed after }" ;;
    *) fail "$size bytes without a newline left the connection $answer" ;;
    esac
done

# ---- a lost socket file comes back -------------------------------------------------
rm -f "$socket"
WAIT_SECONDS=5 wait_for test -S "$socket" || fail "the resident did not listen again after its socket was deleted"
relaunch "re-launch after the socket was deleted"
cancel_capture "re-launch after the socket was deleted"
[ "$(residents)" = 1 ] || fail "$(residents) residents after the socket was deleted"

# ---- a stopped resident is not displaced ---------------------------------------
kill -STOP "$KORVANI_PID"
start=$SECONDS
"$korvani" >"$RESULTS/stopped.log" 2>&1
status=$?
kill -CONT "$KORVANI_PID"
[ "$status" -ne 0 ] || fail "a start beside a stopped resident exited 0"
[ $((SECONDS - start)) -le 8 ] || fail "a start beside a stopped resident took $((SECONDS - start)) s to give up"
grep -q "did not answer" "$RESULTS/stopped.log" || fail "the start did not say why it gave up: $(cat "$RESULTS/stopped.log")"
grep -q "pid $KORVANI_PID" "$RESULTS/stopped.log" || fail "the message does not name the resident: $(cat "$RESULTS/stopped.log")"
[ -S "$socket" ] || fail "the stopped resident's socket was removed"
[ "$(residents)" = 1 ] || fail "$(residents) residents beside the stopped one"
# Woken up, it answers the requests that waited and the next start.
WAIT_SECONDS=5 wait_for overlays_shown && cancel_capture "the request queued while stopped"
relaunch "re-launch after the resident was continued"
cancel_capture "re-launch after the resident was continued"

# ---- ten first starts at once leave exactly one resident -----------------------
stop_bg "$KORVANI_PID"
WAIT_SECONDS=5 wait_for ended "$KORVANI_PID" || fail "the resident did not end"
# Whatever it left at the socket's path, the lock is free now and the next start serves.
pids=""
for i in $(seq 10); do
    start_bg "burst-$i" "$korvani"
    pids="$pids $BG_PID"
done
sleep 3
[ "$(residents)" = 1 ] || fail "ten first starts left $(residents) residents"
exited=0
for pid in $pids; do
    if ended "$pid"; then
        wait "$pid" || fail "a start of the burst exited with $?: $(cat "$RESULTS"/burst-*.log)"
        exited=$((exited + 1))
    else
        KORVANI_PID=$pid
    fi
done
[ "$exited" = 9 ] || fail "$exited of ten starts handed over"
WAIT_SECONDS=5 wait_for overlays_shown || fail "the burst's hand-offs opened no capture"
cancel_capture "the burst"

# ---- another X display gets its own resident -------------------------------------
start_bg xvfb2 sh -c "exec Xvfb -displayfd 3 -screen 0 800x600x24 -noreset -nolisten tcp 3>\"$RESULTS/display2\""
WAIT_SECONDS=10 wait_for test -s "$RESULTS/display2" || fail "the second Xvfb did not start"
display2=":$(head -1 "$RESULTS/display2")"
socket2=$XDG_RUNTIME_DIR/korvani-x11-${display2#:}.socket
start_bg korvani-display2 env DISPLAY="$display2" "$korvani"
other=$BG_PID
WAIT_SECONDS=10 wait_for test -S "$socket2" || fail "no resident started on $display2: $(cat "$RESULTS/korvani-display2.log")"
sleep 0.5
ended "$other" && fail "the start on $display2 ended: $(cat "$RESULTS/korvani-display2.log")"
kill -0 "$KORVANI_PID" || fail "the resident on $DISPLAY ended when $display2 got one"
DISPLAY=$display2 "$korvani" >>"$RESULTS/relaunch-display2.log" 2>&1 || fail "a re-launch on $display2 exited with $?"
shown_on_display2() { [ -n "$(DISPLAY=$display2 overlays_on 800x600+0+0)" ]; }
WAIT_SECONDS=5 wait_for shown_on_display2 ||
    fail "the re-launch on $display2 opened no overlay there"
overlays_gone || fail "the re-launch on $display2 opened a capture on $DISPLAY"
