#!/usr/bin/env bash
# Builds the Debian packages of Korvani (the program, its -dbgsym, and the source
# package) into build/package/, from a copy of the tree so that the work tree stays
# clean. Installs what building needs first, when it is missing.
#   DEB_BUILD_OPTIONS / DEB_BUILD_PROFILES are honoured: "nocheck" in both skips the
#   logic and rendering tests inside the package build (scripts/test.sh runs them).
set -euo pipefail
KORVANI_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KORVANI_ROOT/scripts/setup.sh"

korvani_install "${korvani_package_packages[@]}"
korvani_install_build_deps "${DEB_BUILD_PROFILES:-}"

version=$(dpkg-parsechangelog -l "$KORVANI_ROOT/debian/changelog" -S Version)
out=$KORVANI_ROOT/build/package
tree=$out/korvani-$version
rm -rf "$out"
mkdir -p "$tree"

# The files of the checkout (tracked, and new ones not ignored); without git, the
# tree minus build folders.
if git -C "$KORVANI_ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$KORVANI_ROOT" && git ls-files -z --cached --others --exclude-standard | xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
    tar -C "$KORVANI_ROOT" --null -T - -cf - | tar -C "$tree" -xf -
else
  tar -C "$KORVANI_ROOT" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tree" -xf -
fi

export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)}
(cd "$tree" && dpkg-buildpackage --build=full --no-sign ${DEB_BUILD_PROFILES:+-P"$DEB_BUILD_PROFILES"}) \
  >"$out/build.log" 2>&1 || {
  tail -n 40 "$out/build.log" >&2
  echo "korvani: the package build failed; the whole log is $out/build.log" >&2
  exit 1
}
rm -rf "$tree"
echo "korvani: packages in $out:"
(cd "$out" && ls -1 ./*.deb ./*.dsc ./*.changes)
