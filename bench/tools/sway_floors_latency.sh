#!/usr/bin/env bash
# Trigger to each overlay painted on sway headless with the Wayland tier's two outputs
# (3840x2160 at scale 2, 1920x1080 at scale 1), beside two floors from the same run:
# grim taking both outputs at once, and a bare Qt window per output showing a picture
# it already holds (bench/tools/bare_window.cpp), with and without a commit for every
# configure.
#
#   bench/tools/sway_floors_latency.sh [BUILD] [RUNS] [grim|portal]
#
# Interleaved, RUNS times each: grim of both outputs; the bare windows shown; the bare
# windows shown leaving configures to Qt; with "portal", one desktop portal Screenshot
# alone (xdg-desktop-portal-wlr; korvani then takes that route); a second start of
# korvani. Each poll is one
# 1x1 grim per output (a few milliseconds), until the output shows its background
# dimmed. Prints each trial, then medians [min-max] and their ratio to grim.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
export KORVANI_BUILD=${1:-$root/build}
export BENCH_RUNS=${2:-9} BENCH_ROUTE=${3:-grim}
export KORVANI_RESULTS=${KORVANI_RESULTS:-$KORVANI_BUILD/bench-results}
exec "$root/tests/wayland/harness.sh" "$root/bench/tools/sway_floors_latency.run"
