#!/usr/bin/env bash
# Builds Korvani and starts it on the current X display.
set -euo pipefail
KORVANI_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KORVANI_ROOT/scripts/setup.sh"

korvani_install "${korvani_packages[@]}"
korvani_configure "$KORVANI_ROOT/build/release"
korvani_build "$KORVANI_ROOT/build/release" korvani
exec "$KORVANI_ROOT/build/release/korvani" "$@"
