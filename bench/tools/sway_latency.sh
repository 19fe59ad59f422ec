#!/usr/bin/env bash
# Re-launch to every overlay painted, seen from outside: run inside a sway session
# with korvani running and two outputs side by side (the first at 1920 points wide).
# It polls one pixel of each output's hint box with grim, so a figure is an upper
# bound, late by up to one polling round (about one grim of each output).
#
#   bench/tools/sway_latency.sh [RUNS]
# Needs grim and wtype (Escape ends each capture).
set -u
runs=${1:-7}
pixel() { grim -g "$1 1x1" -t ppm - 2>/dev/null | tail -c 3 | od -An -tu1; }
# The hint box sits in each overlay's bottom-left corner.
first="30,1045" second="1950,1045"
before1=$(pixel "$first") before2=$(pixel "$second")
for run in $(seq "$runs"); do
    start=$(date +%s%N)
    korvani >/dev/null 2>&1 &
    launcher=$!
    at1="" at2=""
    while [ -z "$at1" ] || [ -z "$at2" ]; do
        now=$(( ($(date +%s%N) - start) / 1000000 ))
        [ -z "$at1" ] && [ "$(pixel "$first")" != "$before1" ] && at1=$now
        [ -z "$at2" ] && [ "$(pixel "$second")" != "$before2" ] && at2=$now
        [ "$now" -gt 5000 ] && break
    done
    echo "run $run: first output ${at1:-timeout} ms, second output ${at2:-timeout} ms"
    wait "$launcher"
    sleep 0.3
    wtype -s 300 -k Escape
    sleep 0.7
done
