# shellcheck shell=bash
# Figures on KWin with two 1920x1080 outputs (not a test: nothing passes or fails on
# them): the program's start request to both overlays painted, and its asynchronous
# route alone, ScreenShot2 for both outputs with KWin's window list
# (bench/tools/capture_latency; its "grabs" column is the synchronous route, grim,
# which KWin does not serve), and single ScreenShot2 calls from outside. Sourced by
# harness.sh, which must let capture_latency ask:
#
#   KORVANI_BUILD=build/release KORVANI_KDE_ALSO_ALLOW=$PWD/build/release/capture_latency \
#       tests/kde/harness.sh tests/kde/latency_bench.sh [RUNS]
runs=${2:-9}
[ -x "$KORVANI_BUILD/capture_latency" ] || fail "capture_latency is not built in $KORVANI_BUILD"
two_windows
"$KORVANI_BUILD/capture_latency" "$runs" async >"$RESULTS/latency.txt" 2>&1
"$KORVANI_BUILD/capture_latency" "$runs" steps >"$RESULTS/steps.txt" 2>&1
grep median "$RESULTS/latency.txt" "$RESULTS/steps.txt"
: >"$RESULTS/shots.log"
for i in $(seq "$runs"); do shot "bench-$i" Virtual-0; done
"$PYTHON" - "$RESULTS/shots.log" <<'PY'
import re, statistics, sys
times = [float(m) for m in re.findall(r"in (\d+) ms", open(sys.argv[1]).read())]
print(f"ScreenShot2 CaptureScreen of one 1920x1080 output from outside, median of {len(times)}: {statistics.median(times):.0f} ms")
PY
