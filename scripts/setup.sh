#!/usr/bin/env bash
# Installs what building, running and testing Korvani needs on Debian 12, only when
# something is missing. Sourced by run.sh and test.sh.
set -euo pipefail

korvani_packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-keysyms1-dev libxcb-xtest0-dev
  libspng-dev libicu-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei
)
korvani_desktop_packages=(
  xvfb xauth openbox trayer xdotool xclip x11-xserver-utils x11-utils imagemagick python3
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
