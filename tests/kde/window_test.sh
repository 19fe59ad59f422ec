# shellcheck shell=bash
# KWin's window list under the overlays, driven by KWin's own fake input: with the
# pointer over a window the overlay shows that window undimmed, a click selects
# exactly it and Return copies exactly its pixels. A window with Warp's app id and a
# Claude session in its title in front when the capture starts makes the copy carry
# the stored file's path as well as the picture. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$HERE/korvani_helpers.sh"
command -v wl-paste >/dev/null || fail "wl-paste is not installed (scripts/setup.sh installs wl-clipboard)"
convert=/usr/bin/convert
[ -x "$convert" ] || fail "ImageMagick's convert is not installed"
RETURN_KEY=28  # evdev

start_input
two_windows
tmp=$RESULTS/tmp
mkdir -p "$tmp"
TMPDIR=$tmp start_korvani window "$KORVANI_BIN"

# clip_types: the clipboard's types, one a line.
clip_types() { wl-paste --list-types 2>/dev/null; }
# copied_exactly NAME OUTPUT X Y W H: the clipboard's picture is the rectangle of the
# output's picture NAME-before-OUTPUT.
copied_exactly() {
    wl-paste --no-newline -t image/png >"$RESULTS/$1-copy.png" 2>"$RESULTS/$1-paste.log" || return 1
    "$convert" "$RESULTS/$1-copy.png" -depth 8 "ppm:$RESULTS/$1-copy.ppm" || return 1
    "$PYTHON" - "$RESULTS/$1-before-$2.ppm" "$RESULTS/$1-copy.ppm" "${@:3}" <<'PY'
import sys
def load(path):
    magic, width, height, depth, pixels = open(path, "rb").read().split(maxsplit=4)
    return int(width), int(height), pixels
sw, _, screen = load(sys.argv[1])
cw, ch, copy = load(sys.argv[2])
x, y, w, h = (int(v) for v in sys.argv[3:7])
if (cw, ch) != (w, h):
    sys.exit(f"the copy is {cw}x{ch}, not {w}x{h}")
for row in range(h):
    want = screen[((y + row) * sw + x) * 3:((y + row) * sw + x + w) * 3]
    if copy[row * w * 3:(row + 1) * w * 3] != want:
        sys.exit(f"row {row} of the copy differs from the screen's")
print(f"{w}x{h} copied exactly")
PY
}

# ---- hover, click, Return: exactly the window's pixels --------------------------------
input_cmd move 960 540
sleep 0.3
for output in "${OUTPUTS[@]}"; do shot "window-before-$output" "$output" || fail "no picture of $output"; done
relaunch window
WAIT_SECONDS=10 wait_for all_dimmed window "$HOVERED" "$LOUPE" ||
    fail "the window under the pointer is not highlighted: $(cat "$RESULTS"/window-pixels-*.txt)"
input_cmd click
sleep 0.3
input_cmd key "$RETURN_KEY"
WAIT_SECONDS=10 wait_for sh -c 'wl-paste --list-types 2>/dev/null | grep -qx image/png' ||
    fail "Return put no picture on the clipboard: $(clip_types) $(tail -3 "$KORVANI_LOG")"
copied_exactly window Virtual-0 100 40 1700 1000 >"$RESULTS/window-copy.txt" 2>&1 ||
    fail "the copy is not exactly the window: $(cat "$RESULTS/window-copy.txt")"
echo "window: $(cat "$RESULTS/window-copy.txt")"
clip_types | grep -qx text/plain && fail "not a terminal in front, yet a path was copied: $(clip_types)"

# ---- Warp in front with a Claude session: the path as well -----------------------------
start_bg warp "$KORVANI_BUILD/tests/kde/pattern_window" dev.warp.Warp 600 400 4 "Claude Code — Warp"
sleep 1.5
place_window dev.warp.Warp 300 200 600 400
sleep 0.5
input_cmd move 600 400
for output in "${OUTPUTS[@]}"; do shot "warp-before-$output" "$output" || fail "no picture of $output"; done
relaunch warp
WAIT_SECONDS=10 wait_for all_dimmed warp Virtual-0:--hole=300,200,600,400 Virtual-0:--skip=618,418,160,250 ||
    fail "the Warp window under the pointer is not highlighted: $(cat "$RESULTS"/warp-pixels-*.txt)"
input_cmd click
sleep 0.3
input_cmd key "$RETURN_KEY"
WAIT_SECONDS=10 wait_for sh -c 'wl-paste --list-types 2>/dev/null | grep -qx text/plain' ||
    fail "a Warp window naming Claude in front got no path on the clipboard: $(clip_types)"
clip_types | grep -qx image/png || fail "the copy for Warp carries no picture: $(clip_types)"
path=$(wl-paste --no-newline -t text/plain)
[[ "$path" == "$tmp"/.korvani-images/kv-*.png ]] && [ -f "$path" ] || fail "the copied text '$path' is not a stored image"
copied_exactly warp Virtual-0 300 200 600 400 >"$RESULTS/warp-copy.txt" 2>&1 ||
    fail "the copy is not exactly the Warp window: $(cat "$RESULTS/warp-copy.txt")"
echo "warp: path $(basename "$path") and the picture, $(cat "$RESULTS/warp-copy.txt")"

# ---- a window on another virtual desktop is not offered ----------------------------
# It lies over window b; on this desktop only b is seen there, so b is the one
# highlighted. (KWin 5 numbers the desktops, KWin 6 hands out their objects.)
"$PYTHON" - <<'PY' || fail "KWin made no second virtual desktop"
import dbus
manager = dbus.Interface(dbus.SessionBus().get_object("org.kde.KWin", "/VirtualDesktopManager"),
                         "org.kde.KWin.VirtualDesktopManager")
manager.createDesktop(1, "two")
PY
start_bg elsewhere "$KORVANI_BUILD/tests/kde/pattern_window" korvani-test-elsewhere 600 400 5
sleep 1.5
place_window korvani-test-elsewhere 2200 150 600 400
cat >"$SESSION/elsewhere.js" <<'JS'
workspace.clientList().forEach(function (c) {
    if (c.resourceClass != "korvani-test-elsewhere") return;
    if (c.desktops !== undefined && workspace.desktops.length !== undefined) c.desktops = [workspace.desktops[1]];
    else c.desktop = 2;
});
JS
"$PYTHON" "$HERE/kwin_script.py" "$SESSION/elsewhere.js" >>"$RESULTS/scripts.log" 2>&1 ||
    fail "KWin did not run the script that moves a window to desktop 2"
sleep 0.5
input_cmd move 2500 350
for output in "${OUTPUTS[@]}"; do shot "elsewhere-before-$output" "$output" || fail "no picture of $output"; done
relaunch elsewhere
# The loupe beside the pointer (at 580,350 on Virtual-1), as LOUPE for the first window.
WAIT_SECONDS=10 wait_for all_dimmed elsewhere Virtual-1:--hole=180,100,1500,900 Virtual-1:--skip=598,368,160,250 ||
    fail "the window seen under the pointer (b) is not the one highlighted: $(cat "$RESULTS"/elsewhere-pixels-*.txt)"
input_cmd key 1  # evdev: Escape
echo "elsewhere: a window on desktop 2 is passed over; window b, seen there, is highlighted"
