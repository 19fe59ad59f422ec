# shellcheck shell=bash
# A capture started while Warp is in front with a Claude session in its title copies
# the stored file's path as well as the picture. Warp is known on Linux by its window
# class (dev.warp.Warp, and dev.warp.WarpPreview for its preview channel). Sourced by
# harness.sh (monitors L and R of 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert
xsetroot -solid '#404030'

"$convert" -size 320x200 gradient:gray80-gray30 "$RESULTS/terminal.png"
start_bg terminal /usr/bin/display -title terminal -geometry +300+250 "$RESULTS/terminal.png"
terminal_pid=$BG_PID
terminal=$(wait_for_window terminal) || fail "the stand-in terminal did not appear"
# As terminals do, it names its process; display itself does not.
xprop -id "$terminal" -f _NET_WM_PID 32c -set _NET_WM_PID "$terminal_pid"
sleep 0.5
read -r px py pw ph <<<"$(outer_frame "$terminal")"

tmp=$RESULTS/tmp
mkdir -p "$tmp"
start_korvani TMPDIR="$tmp"

# class, title, whether the copy carries the path too
while read -r class title target; do
    title=${title//_/ }
    run="$class-${title// /-}"
    xdotool set_window --class "$class" --classname "$class" "$terminal"
    xprop -id "$terminal" -f _NET_WM_NAME 8u -set _NET_WM_NAME "$title"
    xdotool windowactivate --sync "$terminal" >/dev/null 2>&1
    WAIT_SECONDS=5 wait_for sh -c "[ \"\$(xdotool getactivewindow)\" = $terminal ]" || fail "$run: the terminal did not take the focus"
    xdotool mousemove $((px + pw / 2)) $((py + ph / 2))
    key ctrl+shift+a
    WAIT_SECONDS=5 wait_for overlays_shown || fail "$run: Ctrl+Shift+A opened no overlays"
    sleep 0.3
    xdotool click 1
    sleep 0.3
    key Return
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: the overlays stayed after the copy"
    targets=$(xclip -o -selection clipboard -t TARGETS)
    echo "$targets" | grep -qx image/png || fail "$run: no image/png on the clipboard: $targets"
    if [ "$target" = yes ]; then
        echo "$targets" | grep -qx text/plain || fail "$run: a Warp window naming Claude got no path on the clipboard: $targets"
        path=$(xclip -o -selection clipboard -t text/plain)
        [[ "$path" == "$tmp"/.korvani-images/kv-*.png ]] && [ -f "$path" ] ||
            fail "$run: the copied text '$path' is not a stored image"
        echo "$run: path and picture"
    else
        echo "$targets" | grep -qx text/plain && fail "$run: not a terminal target, yet a path was copied: $targets"
        echo "$run: picture only"
    fi
done <<'EOF'
dev.warp.Warp ✳_Claude_Code yes
dev.warp.WarpPreview claude_—_~/proj yes
dev.warp.Warp ~/proj no
org.gnome.Terminal ✳_Claude_Code no
xterm claude no
EOF
