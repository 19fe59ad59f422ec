#!/usr/bin/env bash
# Builds Korvani and runs every test tier:
#   logic and rendering tests in a sanitizer build (AddressSanitizer + UBSan),
#   desktop tests against the real program under the harness's own Xvfb,
#   Wayland tests against it on the harness's own sway (headless),
#   the KDE Plasma and GNOME tiers under their own headless compositors,
#   the Debian package: built, checked, installed, run, removed (tests/package).
set -euo pipefail
KORVANI_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KORVANI_ROOT/scripts/setup.sh"

korvani_install "${korvani_packages[@]}" "${korvani_desktop_packages[@]}" "${korvani_wayland_packages[@]}" \
  "${korvani_kde_gnome_packages[@]}" "${korvani_package_packages[@]}" "${korvani_package_test_packages[@]}"

korvani_configure "$KORVANI_ROOT/build/asan" -DKORVANI_SANITIZE=ON -DKORVANI_BENCHMARKS=OFF
korvani_build "$KORVANI_ROOT/build/asan"
korvani_configure "$KORVANI_ROOT/build/release"
korvani_build "$KORVANI_ROOT/build/release"

status=0
echo "== logic and rendering tests (sanitizers) =="
(cd "$KORVANI_ROOT/build/asan" && ctest -L 'logic|render' --output-on-failure -j"$(nproc)") || status=1
echo "== desktop tests =="
(cd "$KORVANI_ROOT/build/release" && ctest -L desktop --output-on-failure) || status=1
echo "== Wayland tests (sway) =="
(cd "$KORVANI_ROOT/build/release" && ctest -L wayland --output-on-failure) || status=1
echo "== KDE Plasma and GNOME tiers (a tier whose compositor cannot start is reported as skipped) =="
(cd "$KORVANI_ROOT/build/release" && ctest -L 'kde|gnome' --output-on-failure) || status=1
echo "== Debian package =="
"$KORVANI_ROOT/tests/package/package_test.sh" || { [ $? -eq 77 ] || status=1; }
exit $status
