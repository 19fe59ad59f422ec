#!/usr/bin/env bash
# Trigger to every overlay painted, seen from outside, on GNOME Shell headless with
# the GNOME tier's two virtual monitors (1920x1080 and 1280x720), and the portal's
# own picture time.
#
#   bench/tools/gnome_overlay_latency.sh [BUILD] [RUNS] [relaunch|key]
#
# First, with nothing stored, one capture that meets GNOME's permission dialog: the
# time from the trigger to the dialog up, and from Allow (sent as soon as it is up)
# to the overlays painted. Then RUNS portal pictures taken by a script of its own,
# and RUNS captures: each starts `korvani` again (relaunch) or presses Ctrl+Shift+A
# bound as a custom shortcut in GNOME's settings (key), and polls one background
# pixel on each monitor through the shell until both show the dimmed overlay, then
# ends the capture with Escape. Prints each run and the medians, in milliseconds;
# the figures include the polling step (one 1x1 picture of the shell per monitor).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
export KORVANI_BUILD=${1:-$root/build}
export BENCH_RUNS=${2:-9} BENCH_TRIGGER=${3:-relaunch}
export KORVANI_RESULTS=${KORVANI_RESULTS:-$KORVANI_BUILD/bench-results}
exec "$root/tests/gnome/harness.sh" "$root/bench/tools/gnome_overlay_latency.run"
