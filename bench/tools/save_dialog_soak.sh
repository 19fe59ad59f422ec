#!/usr/bin/env bash
# shellcheck disable=SC2034,SC2154  # variables handed to and set by xvfb_desktop.sh
# Resident memory, descriptors and threads of korvani over ROUNDS openings of the
# save dialog in one capture (Ctrl+S, then Escape, which brings the overlays back),
# printed at the start and every 50 rounds (openbox and trayer on two monitors).
#
#   bench/tools/save_dialog_soak.sh [BUILD] [ROUNDS]
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
rounds=${2:-200}
SCREEN=3200x1080
MONITORS="L:1600x1080+0+0 R:1600x1080+1600+0"
WITH_DESKTOP=1
# shellcheck source=xvfb_desktop.sh
. "$(dirname "$0")/xvfb_desktop.sh"

start_korvani_in_tray "$build"

# Waits until COMMAND succeeds, for at most 5 s.
until_true() {
    for _ in $(seq 250); do "$@" >/dev/null 2>&1 && return 0; sleep 0.02; done
    echo "gave up waiting for: $*" >&2
    exit 1
}
dialog_up() { xwininfo -root -tree | grep -q '"保存截图"'; }
dialog_down() { ! dialog_up; }
usage() {
    local rss fds threads
    rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")
    threads=$(awk '/^Threads/ { print $2 }' "/proc/$pid/status")
    fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
    awk -v at="$1" -v rss="$rss" -v fds="$fds" -v threads="$threads" \
        'BEGIN { printf "%-6s rss %7.1f MB  descriptors %3d  threads %2d\n", at, rss / 1024, fds, threads }'
}

overlay_up() { xwininfo -root -tree | grep -q '1600x1080+0+0'; }
"$build/korvani" >/dev/null 2>&1
until_true overlay_up
sleep 0.3
xdotool mousemove 200 200 mousedown 1 mousemove 400 300 mousemove 600 500 mouseup 1
sleep 0.3
usage start
for round in $(seq "$rounds"); do
    xdotool key ctrl+s
    until_true dialog_up
    # An Escape can arrive before the dialog takes the keyboard: press it again.
    for _ in 1 2 3 4 5; do
        xdotool key Escape
        for _ in $(seq 50); do dialog_down && break; sleep 0.02; done
        dialog_down && break
    done
    until_true dialog_down
    [ $((round % 50)) = 0 ] && usage "$round"
done
exit 0
