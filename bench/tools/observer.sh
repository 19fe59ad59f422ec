#!/usr/bin/env bash
# shellcheck disable=SC2034,SC2154  # variables handed to and set by xvfb_desktop.sh
# The outside-observer benchmark: korvani on its own Xvfb with two 3840x2160 monitors
# side by side and openbox, driven and watched by an ordinary X client
# (korvani_observer, built with the benchmarks). Prints, as medians over TRIALS:
# hot key -> each monitor's overlay painted and the spread between them, with
# Flameshot's `flameshot gui` -> painted between them when flameshot is installed;
# COLD_SAMPLES cold captures, each COLD_SECONDS after the last, once the program has
# let go of what it keeps warm; the same after IDLE_SECONDS of idle; re-launch ->
# painted; Ctrl+C -> PNG fully read by another client for a 4K text-like and a 4K
# photo-like screen, at once after the click that selects and after the selection
# was still for 500 ms; resident memory after the captures and after IDLE_SECONDS
# idle, the peak during a capture, and the X server's resident memory before the
# cold captures and IDLE_SECONDS after the last capture; next to floors measured in
# the same run (grab into a reused MIT-SHM segment, one put per monitor, the PNG's
# transfer from an owner that already holds it), as ratios.
#
#   bench/tools/observer.sh [BUILD] [TRIALS] [IDLE_SECONDS] [COLD_SAMPLES] [COLD_SECONDS]
#
# BUILD defaults to ./build (it needs korvani and korvani_observer), TRIALS to 9,
# IDLE_SECONDS to 60, COLD_SAMPLES to 5, COLD_SECONDS to 6: korvani runs with
# KORVANI_IDLE_RELEASE_MS (default 2000), which shortens its idle release for the
# benchmark (a program without that setting needs COLD_SECONDS of 36 or more).
# Takes about three minutes plus the idle times.
build=$(cd "${1:-$(dirname "$0")/../../build}" && pwd)
for program in korvani korvani_observer; do
    [ -x "$build/$program" ] || { echo "observer.sh: $build/$program is missing; build the benchmarks first" >&2; exit 1; }
done
SCREEN=7680x2160
MONITORS="L:3840x2160+0+0 R:3840x2160+3840+0"
WITH_DESKTOP=1
# shellcheck source=xvfb_desktop.sh
. "$(dirname "$0")/xvfb_desktop.sh"
export KORVANI_IDLE_RELEASE_MS=${KORVANI_IDLE_RELEASE_MS:-2000}
export OBSERVER_XSERVER_PID=${started[0]}
observe=("$build/korvani_observer" "$build/korvani" "${2:-9}" "${3:-60}" "${4:-5}" "${5:-6}")
# Flameshot talks to itself over the session bus; the observer keeps it from korvani.
if command -v flameshot >/dev/null && command -v dbus-run-session >/dev/null; then
    OBSERVER_FLAMESHOT=1 dbus-run-session -- "${observe[@]}"
else
    echo "observer.sh: flameshot is not installed; no Flameshot figures" >&2
    "${observe[@]}"
fi
