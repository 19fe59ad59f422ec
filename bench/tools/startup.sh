#!/usr/bin/env bash
# shellcheck disable=SC2034,SC2154  # variables handed to and set by xvfb_desktop.sh
# Start-up of korvani until trayer has embedded its icon, and its resident memory
# after 2 s idle, over RUNS starts (openbox and trayer on two 1600x1080 monitors).
#
#   bench/tools/startup.sh [BUILD] [RUNS]
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
runs=${2:-5}
SCREEN=3200x1080
MONITORS="L:1600x1080+0+0 R:1600x1080+1600+0"
WITH_DESKTOP=1
# shellcheck source=xvfb_desktop.sh
. "$(dirname "$0")/xvfb_desktop.sh"
tray=$(xdotool search --name '^panel$' | head -1)
[ -n "$tray" ] || { echo "trayer did not start" >&2; exit 1; }

times=() rss=()
for run in $(seq "$runs"); do
    start=$(date +%s%N)
    "$build/korvani" >"$work/korvani-$run.log" 2>&1 &
    pid=$!
    started+=("$pid")
    # The icon is a new child window named korvani in trayer's tree.
    until xwininfo -tree -id "$tray" | grep -q '"korvani"'; do
        kill -0 "$pid" 2>/dev/null || { echo "korvani ended: $(cat "$work/korvani-$run.log")" >&2; exit 1; }
        [ $(($(date +%s%N) - start)) -gt 10000000000 ] && { echo "no tray icon after 10 s" >&2; exit 1; }
    done
    us=$(( ($(date +%s%N) - start) / 1000 ))
    sleep 2
    kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    printf 'run %d: tray icon after %d.%03d ms, VmRSS %d kB after 2 s idle\n' "$run" $((us / 1000)) $((us % 1000)) "$kb"
    times+=("$us") rss+=("$kb")
    kill "$pid"
    wait "$pid" 2>/dev/null
    # The next start must not find this one's icon still in the tray.
    for _ in $(seq 100); do xwininfo -tree -id "$tray" | grep -q '"korvani"' || break; sleep 0.05; done
done
printf 'median of %d: tray icon after %s ms, VmRSS %s kB\n' "$runs" \
    "$(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }')" \
    "$(printf '%s\n' "${rss[@]}" | median)"
