# shellcheck shell=bash
# What other clients and the desktop change under the running program: a new
# keyboard layout moves the key that types A, and any client may write implausible
# frame extents on its window. Sourced by harness.sh (monitors L and R of 1600x1080,
# openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert
xsetroot -solid '#406080'
start_korvani

# ---- the shortcut follows the layout --------------------------------------------
# In the French layout A sits where Q is in the US one; xdotool presses whichever
# key types the letter now.
setxkbmap fr || fail "setxkbmap could not switch to the French layout"
sleep 0.5
key ctrl+shift+a
WAIT_SECONDS=5 wait_for overlays_shown || fail "after a layout change Ctrl+Shift+A did not open the overlays"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture"
key ctrl+shift+q
sleep 1
overlays_gone || fail "after a layout change Ctrl+Shift+Q (the old key of A) opened the overlays"
setxkbmap us
sleep 0.5
key ctrl+shift+a
WAIT_SECONDS=5 wait_for overlays_shown || fail "back in the US layout Ctrl+Shift+A did not open the overlays"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture"

# ---- frame extents that no frame has ----------------------------------------------
"$convert" -size 480x340 gradient:red-blue "$RESULTS/ordinary.png"
start_bg ordinary /usr/bin/display -title ordinary -geometry +700+300 "$RESULTS/ordinary.png"
ordinary=$(wait_for_window ordinary) || fail "the ordinary window did not appear"
"$convert" -size 200x200 xc:yellow "$RESULTS/hostile.png"
start_bg hostile /usr/bin/display -title hostile -geometry +100+100 "$RESULTS/hostile.png"
hostile=$(wait_for_window hostile) || fail "the hostile window did not appear"
sleep 0.7
xprop -id "$hostile" -f _NET_FRAME_EXTENTS 32c -set _NET_FRAME_EXTENTS 4294967295,4294967295,4294967295,4294967295
xdotool windowactivate --sync "$hostile" windowraise "$hostile"
sleep 0.3
read -r ox oy ow oh <<<"$(outer_frame "$ordinary")"
xdotool mousemove $((ox + ow / 2)) $((oy + oh / 2))
relaunch extents
xdotool click 1
sleep 0.3
key Return
WAIT_SECONDS=5 wait_for overlays_gone || fail "Return did not copy the clicked window"
clip_read image/png "$RESULTS/extents.png" || fail "the clipboard holds no image/png"
size=$(identify -format %wx%h "$RESULTS/extents.png")
[ "$size" = "${ow}x${oh}" ] || fail "clicking the ordinary window beside one with hostile frame extents copied $size, not its ${ow}x${oh}"
