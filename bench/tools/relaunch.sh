#!/usr/bin/env bash
# shellcheck disable=SC2034,SC2154  # variables handed to and set by xvfb_desktop.sh
# A second start of korvani while one runs: how long the second process lives
# (start to exit, having handed its request over), and start to both overlays
# mapped as seen by polling the X server. Medians over RUNS (openbox and trayer
# on two 1600x1080 monitors).
#
#   bench/tools/relaunch.sh [BUILD] [RUNS]
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
runs=${2:-11}
SCREEN=3200x1080
MONITORS="L:1600x1080+0+0 R:1600x1080+1600+0"
WITH_DESKTOP=1
# shellcheck source=xvfb_desktop.sh
. "$(dirname "$0")/xvfb_desktop.sh"

start_korvani_in_tray "$build"

viewable_overlays() {
    local id n=0
    for id in $(xwininfo -root -children | awk '/ 1600x1080\+(0|1600)\+0 / { print $1 }'); do
        xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && n=$((n + 1))
    done
    [ "$n" -ge 2 ]
}

lives=() shown=()
for run in $(seq "$runs"); do
    start=$(date +%s%N)
    "$build/korvani" >>"$work/relaunch.log" 2>&1 || { echo "the second start failed: $(cat "$work/relaunch.log")" >&2; exit 1; }
    ended=$(date +%s%N)
    until viewable_overlays; do
        [ $(($(date +%s%N) - start)) -gt 5000000000 ] && { echo "no overlays after 5 s" >&2; exit 1; }
    done
    up=$(date +%s%N)
    lives+=($(( (ended - start) / 1000 )))
    shown+=($(( (up - start) / 1000 )))
    xdotool key Escape
    until ! viewable_overlays; do sleep 0.02; done
    sleep 0.3
done
echo "second start, start to exit:        $(printf '%s\n' "${lives[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }') ms (median of $runs)"
echo "second start to both overlays seen: $(printf '%s\n' "${shown[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }') ms (polled, median of $runs)"
