#!/usr/bin/env bash
# Builds Korvani and starts it on the current desktop session (X11 or Wayland).
set -euo pipefail
KORVANI_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KORVANI_ROOT/scripts/setup.sh"

korvani_install "${korvani_packages[@]}"
korvani_configure "$KORVANI_ROOT/build/release"
korvani_build "$KORVANI_ROOT/build/release" korvani
korvani_binary=$KORVANI_ROOT/build/release/korvani

# KWin hands screen pictures only to a program whose desktop file names its binary
# and the screenshot interface, so on KDE the build gets a desktop file of its own.
if [[ "${XDG_CURRENT_DESKTOP:-}" == *KDE* ]]; then
  applications=${XDG_DATA_HOME:-$HOME/.local/share}/applications
  mkdir -p "$applications"
  cat >"$applications/org.korvani.Korvani.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Korvani
Exec=$korvani_binary
Icon=org.korvani.Korvani
NoDisplay=true
X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
DESKTOP
  command -v kbuildsycoca5 >/dev/null && kbuildsycoca5 >/dev/null 2>&1 || true
  echo "korvani: wrote $applications/org.korvani.Korvani.desktop for KWin's screenshot interface"
fi
exec "$korvani_binary" "$@"
