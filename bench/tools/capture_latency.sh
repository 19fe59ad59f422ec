#!/usr/bin/env bash
# shellcheck disable=SC2034,SC2154  # variables handed to and set by xvfb_desktop.sh
# Start request to both overlays shown, on two 3840x2160 monitors side by side.
#
#   bench/tools/capture_latency.sh [BUILD] [RUNS] [async|sync]
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
SCREEN=7680x2160
MONITORS="L:3840x2160+0+0 R:3840x2160+3840+0"
# shellcheck source=xvfb_desktop.sh
. "$(dirname "$0")/xvfb_desktop.sh"
xrandr --listmonitors
"$build/capture_latency" "${2:-9}" "${3:-async}"
