#!/usr/bin/env bash
# shellcheck disable=SC2034,SC2154  # variables handed to and set by xvfb_desktop.sh
# The outside-observer benchmark: korvani on its own Xvfb with two 3840x2160 monitors
# side by side and openbox, driven and watched by an ordinary X client
# (korvani_observer, built with the benchmarks). Prints, as medians over TRIALS:
# hot key -> each monitor's overlay painted and the spread between them, the same
# after IDLE_SECONDS of idle, re-launch -> painted, Ctrl+C -> PNG fully read by another
# client for a 4K text-like and a 4K photo-like screen, resident memory after the
# captures and after IDLE_SECONDS idle, and the peak during a capture; next to floors
# measured in the same run (grab into a reused MIT-SHM segment, one put per monitor,
# the PNG's transfer from an owner that already holds it), as ratios.
#
#   bench/tools/observer.sh [BUILD] [TRIALS] [IDLE_SECONDS]
#
# BUILD defaults to ./build (it needs korvani and korvani_observer), TRIALS to 9,
# IDLE_SECONDS to 60. Takes about two minutes plus the idle time.
build=$(cd "${1:-$(dirname "$0")/../../build}" && pwd)
for program in korvani korvani_observer; do
    [ -x "$build/$program" ] || { echo "observer.sh: $build/$program is missing; build the benchmarks first" >&2; exit 1; }
done
SCREEN=7680x2160
MONITORS="L:3840x2160+0+0 R:3840x2160+3840+0"
WITH_DESKTOP=1
# shellcheck source=xvfb_desktop.sh
. "$(dirname "$0")/xvfb_desktop.sh"
"$build/korvani_observer" "$build/korvani" "${2:-9}" "${3:-60}"
