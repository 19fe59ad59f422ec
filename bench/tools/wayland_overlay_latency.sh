#!/usr/bin/env bash
# Re-launch to every overlay painted, seen from outside, on sway headless with the
# Wayland tier's two outputs (3840x2160 at scale 2, 1920x1080 at scale 1).
#
#   bench/tools/wayland_overlay_latency.sh [BUILD] [RUNS] [grim|portal] [SCALE]
#
# SCALE (1.25, 1.5, 1.75) puts the first output at that scale, 1920x1080 logical pixels
# still, and the pixel polled on it the same.
# Each run starts `korvani` again and polls one background pixel on each output with
# grim until both show the dimmed overlay, then ends the capture with Escape and waits
# until both are back. Prints each run and the median, in milliseconds; the figure
# includes the second korvani's start and hand-off, and grim's polling step.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
export KORVANI_BUILD=${1:-$root/build}
export BENCH_RUNS=${2:-9} BENCH_ROUTE=${3:-grim} BENCH_SCALE=${4:-}
export KORVANI_RESULTS=${KORVANI_RESULTS:-$KORVANI_BUILD/bench-results}
exec "$root/tests/wayland/harness.sh" "$root/bench/tools/wayland_overlay_latency.run"
