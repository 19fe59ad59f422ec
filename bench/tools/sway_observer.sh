#!/usr/bin/env bash
# Trigger -> every output painted on sway headless, seen frame by frame from outside
# by korvani_sway_observer (a screencopy client with a 4x4 copy pending on four spots
# of each output, stamped with sway's own frame times), beside grim of both outputs
# at once measured in the same run, as ratios. Both layouts in one run:
#   mixed   HEADLESS-1 3840x2160 at scale 2, HEADLESS-2 1920x1080 at scale 1
#   twin4k  two 3840x2160 at scale 1
#
#   bench/tools/sway_observer.sh [BUILD] [TRIALS] [ROUTE...]
#
# ROUTEs are KORVANI_CAPTURE_ROUTE values (default: grim screencopy); with portal
# among them xdg-desktop-portal-wlr is started, and each trial also takes that
# route's floor, one portal Screenshot call alone (bench/tools/portal_call.py). Each
# trial takes the floor, then every route in turn (their order turning from trial to
# trial), each on a freshly started resident korvani after one capture to warm it
# up. Medians [min-max] in milliseconds. With BENCH_IDLE_SECONDS (default 60, 0 for
# none) each route's resident memory is read that long after a capture.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
export KORVANI_BUILD
KORVANI_BUILD=$(cd "${1:-$root/build/release}" && pwd) || exit 1
export BENCH_TRIALS=${2:-9}
shift 2 2>/dev/null
export BENCH_ROUTES="${*:-grim screencopy}"
export BENCH_IDLE_SECONDS=${BENCH_IDLE_SECONDS:-60}
export KORVANI_RESULTS=${KORVANI_RESULTS:-$KORVANI_BUILD/bench-results}
exec "$root/tests/wayland/harness.sh" "$root/bench/tools/sway_observer.run"
