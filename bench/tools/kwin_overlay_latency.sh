#!/usr/bin/env bash
# Trigger to every overlay painted, seen from outside, on KWin --virtual with the KDE
# tier's two 1920x1080 outputs, beside ScreenShot2 taking both outputs alone.
#
#   bench/tools/kwin_overlay_latency.sh [BUILD] [RUNS]
#
# Interleaved, RUNS times: ScreenShot2 CaptureScreen of both outputs at once, from
# outside (the floor); then a second start of `korvani` and a 1x1 CaptureArea poll of
# one pattern pixel on each output, each on its own D-Bus connection, until it shows
# the dimmed overlay; Escape ends the capture. Then the same poll times a bare Qt
# window per output showing its ready, dimmed picture (the second floor: what KWin
# takes to show such windows). Prints each trial, then the medians
# [min-max] and their ratio to the floor. A "painted" figure is when the answer that
# showed it came, right after KWin painted the frame that first showed it; the answer
# before it (the bracket, printed too: one frame, more when KWin painted late) had not.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
export KORVANI_BUILD=${1:-$root/build}
export BENCH_RUNS=${2:-9}
export KORVANI_RESULTS=${KORVANI_RESULTS:-$KORVANI_BUILD/bench-results}
exec "$root/tests/kde/harness.sh" "$root/bench/tools/kwin_overlay_latency.run"
