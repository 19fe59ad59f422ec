#!/usr/bin/env bash
# A selection dragged across the 3840x2160 output on sway headless (the Wayland tier's
# outputs), seen in the protocol: korvani runs with WAYLAND_DEBUG, and each of its
# commits on that output's overlay is timed from the first pointer motion it answers
# (our frame), beside the compositor's frame callbacks. Then the capture ends and,
# one minute later, the program's resident memory.
#
#   bench/tools/sway_drag_memory.sh [BUILD] [MOVES]
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
export KORVANI_BUILD=${1:-$root/build}
export BENCH_MOVES=${2:-240}
export KORVANI_RESULTS=${KORVANI_RESULTS:-$KORVANI_BUILD/bench-results}
exec "$root/tests/wayland/harness.sh" "$root/bench/tools/sway_drag_memory.run"
