#!/usr/bin/env bash
# Installs what building, running and testing Korvani needs on Debian 12, only when
# something is missing. Sourced by run.sh and test.sh.
set -euo pipefail

korvani_packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-private-dev qt6-qpa-plugins qt6-translations-l10n
  libxcb1-dev libxcb-shm0-dev libxcb-render0-dev libxcb-randr0-dev libxcb-keysyms1-dev libxcb-xtest0-dev
  qt6-wayland libwayland-dev grim
  libxkbcommon-dev
  libspng-dev zlib1g-dev libdeflate-dev libicu-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei librsvg2-bin libglib2.0-bin
  libtesseract-dev tesseract-ocr-chi-sim tesseract-ocr-eng fonts-dejavu-core
)
korvani_desktop_packages=(
  xvfb xauth openbox trayer xdotool xclip x11-xserver-utils x11-utils imagemagick python3
  desktop-file-utils dex
  ibus ibus-libpinyin fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6 dbus-daemon
)
# Building the Debian package (its build dependencies come from debian/control), and
# the package tier's checks of it.
korvani_package_packages=(debhelper dpkg-dev)
korvani_package_test_packages=(lintian appstream)
# The Wayland tier: sway headless, its tools, the desktop portal and what it needs.
korvani_wayland_packages=(
  sway swaybg grim wtype wl-clipboard dbus dbus-bin util-linux passwd
  xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire imagemagick python3
)
# The KDE Plasma and GNOME tiers: each compositor headless, its portals, D-Bus tools.
korvani_kde_gnome_packages=(
  kwin-wayland libkf5service-bin xdg-desktop-portal xdg-desktop-portal-kde qtwayland5
  plasma-wayland-protocols wl-clipboard
  gnome-shell gnome-settings-daemon xdg-desktop-portal-gnome xdg-desktop-portal-gtk python3-dbusmock
  at-spi2-core gir1.2-atspi-2.0
  python3-dbus python3-gi dbus-daemon
)

korvani_install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "korvani: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Installs what debian/control's Build-Depends names and this machine lacks:
# korvani_install_build_deps [build profiles, e.g. nocheck]
korvani_install_build_deps() {
  local profiles=${1:-}
  dpkg-checkbuilddeps ${profiles:+-P "$profiles"} "$KORVANI_ROOT/debian/control" 2>/dev/null && return 0
  echo "korvani: installing the package's build dependencies"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 build-dep -y -qq --no-install-recommends \
    ${profiles:+-P "$profiles"} "$KORVANI_ROOT" >/dev/null
}

# Configures one build folder: korvani_configure DIR [cmake options...]
korvani_configure() {
  local dir=$1; shift
  cmake -S "$KORVANI_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# Builds one configured folder: korvani_build DIR [targets...] (all when none)
korvani_build() {
  local dir=$1; shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
}
