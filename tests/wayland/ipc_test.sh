# shellcheck shell=bash
# Without sway's window list: a layout socket that is missing, or one that answers
# garbage, leaves the overlays up with nothing to hover, and a dragged region is still
# copied with its exact pixels. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

open_window korvani-test-a 1 200 150 600 400

# A socket that answers every request with a sway header and a body that is no JSON,
# then with bytes that are no header at all.
cat >"$HOME/garbage_ipc.py" <<'PY'
import os, socket, struct, sys
path = sys.argv[1]
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
os.chmod(path, 0o600)
server.listen(8)
print("listening", flush=True)
n = 0
while True:
    conn, _ = server.accept()
    try:
        conn.recv(4096)
        n += 1
        print("request", n, flush=True)
        if n % 2:
            body = b"{not json" * 100
            conn.sendall(b"i3-ipc" + struct.pack("=II", len(body), 4) + body)
        else:
            conn.sendall(b"\xff" * 64)
    finally:
        conn.close()
PY
chown "$WL_USER:" "$HOME/garbage_ipc.py" 2>/dev/null
start_bg garbage-ipc /usr/bin/python3 "$HOME/garbage_ipc.py" "$XDG_RUNTIME_DIR/garbage-ipc.sock"
wait_for_line "$RESULTS/garbage-ipc.log" listening || fail "the garbage socket did not start: $(cat "$RESULTS/garbage-ipc.log")"

# Each case: name, the SWAYSOCK korvani gets.
while read -r run sock; do
    sock=${sock//RUNTIME/$XDG_RUNTIME_DIR}
    start_korvani SWAYSOCK="$sock"
    pointer_to 3830 1070
    screenshot "$run-before-HEADLESS-1" HEADLESS-1
    screenshot "$run-before-HEADLESS-2" HEADLESS-2
    relaunch "$run"
    # Over window a, nothing is hovered: all of HEADLESS-1 stays dimmed.
    pointer_to 500 350
    sleep 0.5
    check_frozen "$run" HEADLESS-1 2 "" "500 350"
    drag 900 500 1200 700
    sleep 0.3
    key -k Return
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Return did not end the capture: $(views)"
    clip_read image/png "$RESULTS/$run.png" || fail "$run: the clipboard holds no image/png"
    convert "$RESULTS/$run-before-HEADLESS-1.png" -crop 600x400+1800+1000 +repage "$RESULTS/$run-expected.png"
    [ "$(identify -format '%wx%h' "$RESULTS/$run.png")" = 600x400 ] ||
        fail "$run: the copied region is $(identify -format '%wx%h' "$RESULTS/$run.png"), not 600x400"
    differing=$(compare -metric AE "$RESULTS/$run.png" "$RESULTS/$run-expected.png" null: 2>&1)
    [ "$differing" = 0 ] || fail "$run: the copied region is not the frozen one ($differing pixels differ)"
    if [ "$run" = garbage ]; then
        grep -q '^request ' "$RESULTS/garbage-ipc.log" || fail "garbage: korvani never asked the socket for the layout"
    fi
    echo "$run: the region copied exactly, nothing hovered"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$run: korvani ended"
    stop_bg "$KORVANI_PID"
done <<'CASES'
missing RUNTIME/no-such-sway.sock
garbage RUNTIME/garbage-ipc.sock
CASES
