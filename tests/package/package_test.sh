#!/usr/bin/env bash
# The Debian package, end to end: builds it, holds it against lintian (no errors and
# no warnings), validates its desktop file and AppStream metainfo, installs it into
# this machine with dpkg, runs the installed /usr/bin/korvani through desktop tests,
# removes and purges it, and checks that no file of it is left.
# Exit status 0 passed, 1 failed, 77 skipped (said why in one line). KORVANI_JOBS
# limits the build jobs (default: every processor). Needs root or
# password-less sudo; leaves a korvani package installed by someone else alone.
set -uo pipefail
KORVANI_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$KORVANI_ROOT/scripts/setup.sh"
set +e
started=$SECONDS
out=$KORVANI_ROOT/build/package

fail() {
    echo "FAIL (package): $*" >&2
    exit 1
}
skip() {
    echo "SKIP (package): $*"
    exit 77
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null || skip "installing a package needs root or sudo without a password"
    sudo=sudo
fi
if dpkg-query -W -f='${Status}' korvani 2>/dev/null | grep -q 'ok installed'; then
    skip "a korvani package is already installed here; this tier installs and removes its own (dpkg -r korvani to run it)"
fi
korvani_install "${korvani_package_packages[@]}" "${korvani_package_test_packages[@]}" \
    "${korvani_desktop_packages[@]}" || fail "could not install the tools this tier uses"

# ---- build ---------------------------------------------------------------------
# The logic and rendering tests ran in the tiers before; the package build skips them.
DEB_BUILD_OPTIONS="nocheck parallel=${KORVANI_JOBS:-$(nproc)}" DEB_BUILD_PROFILES=nocheck "$KORVANI_ROOT/scripts/package.sh" ||
    fail "the package did not build"
version=$(dpkg-parsechangelog -l "$KORVANI_ROOT/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$out/korvani_${version}_${arch}.deb
changes=$out/korvani_${version}_${arch}.changes
for f in "$deb" "$out/korvani-dbgsym_${version}_${arch}.deb" "$out/korvani_${version}.dsc" "$changes"; do
    [ -f "$f" ] || fail "the build made no $(basename "$f")"
done
echo "package: built in $((SECONDS - started)) s"

# ---- lintian -------------------------------------------------------------------
# Everything it has to say is shown; errors and warnings fail the tier.
lintian_started=$SECONDS
lintian --allow-root --display-info --pedantic --fail-on error,warning "$changes" >"$out/lintian.txt" 2>&1
lintian_status=$?
grep -v 'running with root privileges' "$out/lintian.txt"
echo "lintian: status $lintian_status, $(grep -c '^[EWIP]: ' "$out/lintian.txt") tags, $((SECONDS - lintian_started)) s"
[ "$lintian_status" = 0 ] || fail "lintian found errors or warnings (above; $out/lintian.txt)"
grep -q '^[EW]: ' "$out/lintian.txt" && fail "lintian reported errors or warnings"

# ---- the files as packaged -----------------------------------------------------
contents=$out/contents
rm -rf "$contents"
dpkg-deb -x "$deb" "$contents" || fail "cannot unpack $deb"
desktop=$contents/usr/share/applications/org.korvani.Korvani.desktop
metainfo=$contents/usr/share/metainfo/org.korvani.Korvani.metainfo.xml
desktop-file-validate "$desktop" >"$out/desktop-file-validate.txt" 2>&1 ||
    fail "desktop-file-validate refuses the desktop file: $(cat "$out/desktop-file-validate.txt")"
# The only hint allowed is the one about the two main categories that were asked for.
grep -v 'contains more than one main category' "$out/desktop-file-validate.txt" | grep . &&
    fail "desktop-file-validate has more to say about the desktop file"
appstreamcli validate --no-net "$metainfo" >"$out/appstream.txt" 2>&1 ||
    fail "appstreamcli refuses the metainfo: $(cat "$out/appstream.txt")"
echo "desktop file and metainfo valid"

grep -qx 'Exec=/usr/bin/korvani' "$desktop" || fail "the desktop file does not start /usr/bin/korvani by its absolute path"
grep -qx 'Exec=/usr/bin/korvani --capture' "$desktop" || fail "the desktop file's action does not run korvani --capture"
for key in "Icon=org.korvani.Korvani" "StartupWMClass=org.korvani.Korvani" \
           "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2" "Categories=Utility;Graphics;"; do
    grep -qxF "$key" "$desktop" || fail "the desktop file lacks $key"
done
grep -qF '<launchable type="desktop-id">org.korvani.Korvani.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch the desktop file"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
[ -f "$contents/usr/share/icons/hicolor/scalable/apps/org.korvani.Korvani.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
    png=$contents/usr/share/icons/hicolor/${size}x${size}/apps/org.korvani.Korvani.png
    [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] || fail "the ${size}x${size} icon is missing or of the wrong size"
    # Drawn, not blank: the tile and the mark give more than two colours.
    [ "$(identify -format '%k' "$png")" -gt 2 ] || fail "the ${size}x${size} icon is blank"
done
find "$contents/etc" -path '*autostart*' 2>/dev/null | grep . && fail "the package starts korvani for every user at login"
[ -f "$contents/usr/share/man/man1/korvani.1.gz" ] || fail "no man page"
extension=$contents/usr/share/gnome-shell/extensions/korvani@korvani.org
[ "$(cat "$extension/program" 2>/dev/null)" = /usr/bin/korvani ] ||
    fail "the GNOME Shell extension does not serve /usr/bin/korvani: $(cat "$extension/program" 2>&1)"
for f in metadata.json extension.js schemas/gschemas.compiled; do
    [ -s "$extension/$f" ] || fail "the GNOME Shell extension lacks $f"
done

# ---- install, run, remove ------------------------------------------------------
# dpkg OPTIONS...: as root, waiting (up to 10 minutes) while another install holds
# dpkg's lock, as apt-get does with its lock timeout.
dpkg_locked() {
    local log=$out/dpkg.txt deadline=$((SECONDS + 600))
    while :; do
        $sudo dpkg "$@" >"$log" 2>&1 && return 0
        grep -q 'lock' "$log" && [ $SECONDS -lt $deadline ] || return 1
        sleep 2
    done
}
installed=0
cleanup() {
    [ "$installed" = 1 ] && dpkg_locked --purge korvani
}
trap cleanup EXIT
dpkg_locked -i "$deb" || {
    installed=1
    fail "dpkg -i failed: $(cat "$out/dpkg.txt")"
}
installed=1
dpkg-query -L korvani >"$out/files.txt" || fail "dpkg knows no files of korvani"
[ "$(/usr/bin/korvani --version)" = "korvani $version" ] ||
    fail "the installed korvani says \"$(/usr/bin/korvani --version)\", the package is $version"

status=0
for t in command_line_test autostart_test; do
    KORVANI_PROGRAM=/usr/bin/korvani KORVANI_BUILD=$out KORVANI_RESULTS=$out/desktop-results \
        "$KORVANI_ROOT/tests/desktop/harness.sh" "$KORVANI_ROOT/tests/desktop/$t.sh" || status=1
done
[ "$status" = 0 ] || fail "the installed korvani failed a desktop test (above)"

dpkg_locked -r korvani || fail "dpkg -r failed: $(cat "$out/dpkg.txt")"
# Removed, not yet purged: only configuration files may stay, and it has none.
still=$(while IFS= read -r path; do [ -f "$path" ] && echo "$path"; done <"$out/files.txt")
[ -z "$still" ] || fail "left after dpkg -r: $still"
dpkg_locked -P korvani || fail "dpkg -P failed: $(cat "$out/dpkg.txt")"
installed=0
dpkg-query -W -f='${Status}' korvani 2>/dev/null | grep -q 'installed' && fail "dpkg still lists korvani after the purge"
# Every path the package had is gone, unless another package owns it too (shared folders).
left=()
while IFS= read -r path; do
    [ "$path" = /. ] && continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    dpkg-query -S "$path" >/dev/null 2>&1 || left+=("$path")
done <"$out/files.txt"
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"

echo "PASS (package): $(grep -c . "$out/files.txt") paths installed and gone again; $((SECONDS - started)) s in all"
