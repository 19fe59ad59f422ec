#!/usr/bin/env bash
# Resident memory of korvani over many captures on sway headless with two 3840x2160
# outputs at scale 1, taken in the program through screencopy: a second start, a
# moment for the overlays, Escape, again and again. Prints VmRSS at the start and
# every 50 captures, the peak (VmHWM) over the run, and VmRSS after IDLE_SECONDS of
# idle at the end.
#
#   bench/tools/sway_capture_soak.sh [BUILD] [CAPTURES] [IDLE_SECONDS]
#
# BUILD defaults to ./build/release, CAPTURES to 200, IDLE_SECONDS to 60.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
export KORVANI_BUILD
KORVANI_BUILD=$(cd "${1:-$root/build/release}" && pwd) || exit 1
export BENCH_CAPTURES=${2:-200}
export BENCH_IDLE_SECONDS=${3:-60}
export KORVANI_RESULTS=${KORVANI_RESULTS:-$KORVANI_BUILD/bench-results}
exec "$root/tests/wayland/harness.sh" "$root/bench/tools/sway_capture_soak.run"
