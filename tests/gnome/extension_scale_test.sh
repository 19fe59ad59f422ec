# shellcheck shell=bash
# Our shell extension with the monitors at other scales than 1 (the program as
# installed, the extension enabled before the shell started): for each layout of the
# table, a click on a window and Ctrl+Shift+C store exactly that window's frame pixels
# as the shell itself paints them at its monitor's scale, fractional ones included.
# Sourced by harness.sh.
[ -x "$KORVANI_BIN" ] || fail "korvani is not installed in $KORVANI_BIN"
# Fractional scales need mutter's framebuffers in logical pixels, which the shell
# takes at once.
gsettings set org.gnome.mutter experimental-features "['scale-monitor-framebuffer']" ||
    fail "could not turn on mutter's scale-monitor-framebuffer"

tmp=$RESULTS/tmp
mkdir -p "$tmp"
stored_count() { find "$tmp/.korvani-images" -name 'kv-*.png' 2>/dev/null | wc -l; }
# covered X Y W H...: korvani has one window over each of these monitors.
covered() {
    local listed
    listed=$(on_shell windows "$KORVANI_PID")
    for monitor in "$@"; do grep -q "^$monitor " <<<"$listed" || return 1; done
}

# name, layout, the two monitors' scales, the window's monitor and its frame in the
# stage's coordinates (on whole pixels of that monitor, below the shell's banners).
CASES=(
    "fractional-left logical 1.5 1 0 100 160 800 500"
    "fractional-right logical 1 1.25 1 2000 100 600 400"
    "fractional-uneven logical 1.74 1 0 46 184 690 368"
    "double-left logical 2 1 0 100 160 600 360"
    "double-left-physical physical 2 1 0 100 160 600 400"
)
for case in "${CASES[@]}"; do
    read -r name layout scale0 scale1 monitor x y w h <<<"$case"
    mapfile -t monitors < <("$PYTHON" "$HERE/monitors.py" "$layout" "$scale0" "$scale1" 2>"$RESULTS/$name-monitors.log") ||
        fail "$name: the monitors did not take the scales $scale0 and $scale1: $(cat "$RESULTS/$name-monitors.log")"
    echo "$name: monitors ${monitors[*]/%/;}"
    start_bg "pattern-$name" "$KORVANI_BUILD/tests/kde/pattern_window" "korvani-test-$name" "$w" "$h" 5
    pattern=$BG_PID
    WAIT_SECONDS=5 wait_for sh -c "[ -n \"\$('$PYTHON' '$HERE/shell.py' windows $pattern)\" ]" ||
        fail "$name: the window did not come up"
    placed() { on_shell place "$pattern" "$x" "$y" "$w" "$h"; on_shell windows "$pattern" | grep -q "^$x $y $w $h "; }
    WAIT_SECONDS=5 wait_for placed || fail "$name: the window is not at $x $y $w $h: $(on_shell windows "$pattern")"
    # A fresh program for each layout: it reads the monitors as they are now.
    TMPDIR=$tmp start_korvani "$name"
    on_shell pointer $((x + w / 2)) $((y + h / 2))
    sleep 0.5
    # The shell's own picture of the window's monitor, and the window's pixels in it.
    # In the physical layout the stage is in pixels, and the shell's Screenshot
    # service takes areas in units of the primary monitor's scale.
    read -r mx my mw mh mscale <<<"${monitors[monitor]}"
    if [ "$layout" = physical ]; then ui=${monitors[0]##* } pixel=1; else ui=1 pixel=$mscale; fi
    on_shell area $((mx / ui)) $((my / ui)) $((mw / ui)) $((mh / ui)) "$RESULTS/$name-monitor.ppm" ||
        fail "$name: the shell took no picture"
    window_pixels=$(awk -v p="$pixel" -v mx="$mx" -v my="$my" -v x="$x" -v y="$y" -v w="$w" -v h="$h" \
        'BEGIN { printf "%d %d %d %d", (x - mx) * p + 0.5, (y - my) * p + 0.5, w * p + 0.5, h * p + 0.5 }')
    before=$(stored_count)
    relaunch "$name"
    WAIT_SECONDS=10 wait_for covered "${monitors[@]% *}" ||
        fail "$name: no overlay over each monitor: $(on_shell windows "$KORVANI_PID")"
    # The pointer moves a little once the overlays are there, so that they hear of it.
    on_shell pointer $((x + w / 2 + 1)) $((y + h / 2))
    sleep 0.3
    on_shell click
    sleep 0.3
    on_shell combo Control_L Shift_L c
    WAIT_SECONDS=5 wait_for sh -c "[ \"\$(find '$tmp/.korvani-images' -name 'kv-*.png' | wc -l)\" -gt $before ]" ||
        fail "$name: Ctrl+Shift+C stored no picture: $(tail -3 "$KORVANI_LOG")"
    newest=$(ls -t "$tmp"/.korvani-images/kv-*.png | head -1)
    convert "$newest" -depth 8 "ppm:$RESULTS/$name-copy.ppm"
    # shellcheck disable=SC2086  # four numbers
    "$PYTHON" "$HERE/same_pixels.py" "$RESULTS/$name-monitor.ppm" "$RESULTS/$name-copy.ppm" $window_pixels \
        >"$RESULTS/$name-copy.txt" 2>&1 || fail "$name: the stored picture is not exactly the window: $(cat "$RESULTS/$name-copy.txt")"
    echo "$name: $(cat "$RESULTS/$name-copy.txt")"
    stop_bg "$KORVANI_PID"
    stop_bg "$pattern"
done
