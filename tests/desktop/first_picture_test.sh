# shellcheck shell=bash
# The first picture of a capture: the moment an overlay is mapped, before the
# program has painted anything, it must already show its monitor's frozen screen
# dimmed, on every monitor; and what the program paints next must be the same
# pixels. Checked while the screen beneath keeps changing, for the first capture
# of a fresh program, the next one straight after it (the overlay windows are
# reused), one after the program let go of what it keeps warm (and the X server's
# memory with it), one while a compositing manager's selection is held (the
# program then paints the picture on the overlay alone, not on the screen first),
# and at scale 2.
# Sourced by harness.sh (monitors L and R of 1600x1080 side by side).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
watch=$KORVANI_BUILD/tests/desktop/first_picture_watch
[ -x "$watch" ] || fail "first_picture_watch is not built in $KORVANI_BUILD"

root_colour=c08040
xsetroot -solid "#$root_colour"
# Off the watcher's squares and the hint, over bare root: nothing undimmed.
xdotool mousemove 1400 900

# RUN [WATCHER OPTION]: hot key, then the watcher's verdict on both monitors.
first_picture() {
    local run=$1 out=$RESULTS/$1-watch.txt
    "$watch" ${2:+"$2"} "$root_colour" 1600x1080+0+0 1600x1080+1600+0 >"$out" 2>&1 &
    local pid=$!
    wait_for_line "$out" ready 5 || fail "$run: the watcher did not start: $(cat "$out")"
    key ctrl+shift+a
    local status=0
    wait "$pid" || status=$?
    cat "$out"
    [ "$status" = 0 ] || fail "$run: the overlays' first picture is not the frozen screen dimmed:
$(cat "$out")"
    key Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Escape did not end the capture"
    sleep 0.3
}

start_korvani
first_picture first
first_picture back-to-back
# The pooled segments and the kept overlay windows go after 30 s idle (checked every 5 s).
sleep 37
# Gone from the X server's memory too, though it may still hold the last window
# background it painted.
shared=$(awk '/^RssShmem:/ { print $2 }' "/proc/$XVFB_PID/status")
[ "${shared:-0}" -lt 1024 ] || fail "after the idle time the X server still maps $shared kB of shared memory"
first_picture after-idle
first_picture composited --composited
stop_bg "$KORVANI_PID"

start_korvani QT_SCREEN_SCALE_FACTORS="L=2;R=1"
first_picture scale-2
