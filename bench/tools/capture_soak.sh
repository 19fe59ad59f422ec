#!/usr/bin/env bash
# shellcheck disable=SC2034,SC2154  # variables handed to and set by xvfb_desktop.sh
# Resident memory of korvani over many captures on two 3840x2160 monitors (openbox):
# the hot key, a moment for the overlays, Escape, again and again. Prints VmRSS at the
# start and every 50 captures, the peak (VmHWM) over the whole run, and VmRSS after
# IDLE_SECONDS of idle at the end.
#
#   bench/tools/capture_soak.sh [BUILD] [CAPTURES] [IDLE_SECONDS]
#
# BUILD defaults to ./build, CAPTURES to 200, IDLE_SECONDS to 60.
build=$(cd "${1:-$(dirname "$0")/../../build}" && pwd)
captures=${2:-200}
idle=${3:-60}
[ -x "$build/korvani" ] || { echo "capture_soak.sh: $build/korvani is missing" >&2; exit 1; }
SCREEN=7680x2160
MONITORS="L:3840x2160+0+0 R:3840x2160+3840+0"
WITH_DESKTOP=1
# shellcheck source=xvfb_desktop.sh
. "$(dirname "$0")/xvfb_desktop.sh"

"$build/korvani" >"$work/korvani.log" 2>&1 &
pid=$!
started+=("$pid")
status() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$pid/status"; }
sleep 3
kill -0 "$pid" 2>/dev/null || { echo "korvani ended at start: $(cat "$work/korvani.log")" >&2; exit 1; }
echo "start: VmRSS $(status VmRSS) kB"
echo 5 >"/proc/$pid/clear_refs" 2>/dev/null || echo "(the peak cannot be restarted here; VmHWM includes the start)"
xdotool mousemove 1920 1080
for i in $(seq "$captures"); do
    xdotool key --clearmodifiers ctrl+shift+a
    sleep 0.3
    xdotool key --clearmodifiers Escape
    sleep 0.3
    [ $((i % 50)) = 0 ] && echo "after $i captures: VmRSS $(status VmRSS) kB"
done
echo "peak over the run: VmHWM $(status VmHWM) kB"
sleep "$idle"
echo "after $idle s idle: VmRSS $(status VmRSS) kB"
