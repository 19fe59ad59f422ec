#!/usr/bin/env bash
# shellcheck disable=SC2034,SC2154  # variables handed to and set by xvfb_desktop.sh
# Hot key -> both overlays mapped, and -> the screen showing the frozen picture dimmed
# (read from the server's framebuffer file, as a display reads it), with 0, 2,000 and
# 10,000 managed windows on the X server (openbox and trayer, two 1920x1080
# monitors), medians over RUNS.
#
#   bench/tools/window_count.sh [BUILD] [RUNS] [COUNT...]
#
# BUILD defaults to ./build (it needs korvani and korvani_window_count), RUNS to 9,
# the counts to 0 2000 10000. Openbox takes a few minutes to manage 10,000 windows.
build=$(cd "${1:-$(dirname "$0")/../../build}" && pwd)
for program in korvani korvani_window_count; do
    [ -x "$build/$program" ] || { echo "window_count.sh: $build/$program is missing; build the benchmarks first" >&2; exit 1; }
done
runs=${2:-9}
shift 2 2>/dev/null
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(0 2000 10000)
SCREEN=3840x1080
MONITORS="L:1920x1080+0+0 R:1920x1080+1920+0"
WITH_DESKTOP=1
WITH_FRAMEBUFFER=1
# shellcheck source=xvfb_desktop.sh
. "$(dirname "$0")/xvfb_desktop.sh"
"$build/korvani_window_count" "$build/korvani" "$runs" "${counts[@]}"
