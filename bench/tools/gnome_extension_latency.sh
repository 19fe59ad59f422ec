#!/usr/bin/env bash
# Trigger to every monitor painted, seen from outside, on GNOME Shell headless with the
# GNOME tier's two virtual monitors (1920x1080 and 1280x720): Korvani through its shell
# extension (the program as installed, the extension enabled before the shell starts)
# against the shell's own screenshot UI (Main.screenshotUI.open()), in one run,
# trials interleaved, the order swapped every run.
#
#   bench/tools/gnome_extension_latency.sh [BUILD] [RUNS]
#
# Korvani's trigger starts `korvani` again; the UI's is one gdbus call to the shell's
# Eval. Each trial polls one background pixel on each monitor through the shell until
# both show what that program shows once it is up (Korvani: the pixel dimmed; the
# UI: the pixel as it is a second after opening), then closes it. Prints each run,
# the medians [min-max] in milliseconds and their ratio; the figures include the
# polling step (one 1x1 picture of the shell per monitor).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
export KORVANI_BUILD=${1:-$root/build}
export BENCH_RUNS=${2:-9}
export KORVANI_RESULTS=${KORVANI_RESULTS:-$KORVANI_BUILD/bench-results}
exec "$root/tests/gnome/harness.sh" "$root/bench/tools/gnome_extension_latency.run"
