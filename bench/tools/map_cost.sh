#!/usr/bin/env bash
# shellcheck disable=SC2034,SC2154  # variables handed to and set by xvfb_desktop.sh
# The X server's own cost of putting a full-screen window over many windows, for each
# way of showing it (korvani_map_cost), on a private Xvfb of two 1920x1080 monitors
# with no window manager; with COMPOSITOR=xcompmgr (or another compositing manager's
# command) that runs on it first.
#
#   bench/tools/map_cost.sh [BUILD] [RUNS] [CHILDREN] [COUNT...]
#
# BUILD defaults to ./build (it needs korvani_map_cost), RUNS to 9, CHILDREN (the
# subwindows of each small window, as a window manager's frame has them) to 4, the
# counts to 0 2000 10000.
build=$(cd "${1:-$(dirname "$0")/../../build}" && pwd)
[ -x "$build/korvani_map_cost" ] || { echo "map_cost.sh: $build/korvani_map_cost is missing; build the benchmarks first" >&2; exit 1; }
runs=${2:-9}
children=${3:-4}
shift 3 2>/dev/null
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(0 2000 10000)
SCREEN=3840x1080
MONITORS="L:1920x1080+0+0 R:1920x1080+1920+0"
# shellcheck source=xvfb_desktop.sh
. "$(dirname "$0")/xvfb_desktop.sh"
if [ -n "${COMPOSITOR:-}" ]; then
    # shellcheck disable=SC2086  # a command with its arguments
    $COMPOSITOR >"$work/compositor.log" 2>&1 &
    started+=($!)
    sleep 1
    kill -0 "${started[-1]}" 2>/dev/null || { echo "map_cost.sh: $COMPOSITOR did not start: $(cat "$work/compositor.log")" >&2; exit 1; }
    echo "compositing manager: $COMPOSITOR"
fi
"$build/korvani_map_cost" "$runs" "$children" "${counts[@]}"
