# shellcheck shell=bash
# Escape followed at once by a key that copies: the second key is already queued
# for the overlay when the cancel hides it, and must be dropped. The clipboard's
# previous owner keeps it. Sourced by harness.sh (monitors L and R, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"

/usr/bin/convert -size 400x300 gradient:orange-purple "$RESULTS/picture.png"
start_bg picture /usr/bin/display -title cancel-picture -geometry +300+250 "$RESULTS/picture.png"
wait_for_window cancel-picture >/dev/null || fail "the test window did not appear"
printf 'keep me' >"$RESULTS/kept.txt"
start_bg clipboard-owner xclip -quiet -selection clipboard -i "$RESULTS/kept.txt"
WAIT_SECONDS=5 wait_for sh -c "xclip -o -selection clipboard | grep -qx 'keep me'" || fail "xclip did not take the clipboard"
start_korvani

for confirm in Return KP_Enter ctrl+c Return KP_Enter ctrl+c Return KP_Enter ctrl+c Return KP_Enter ctrl+c; do
    round=$((${round:-0} + 1))
    xdotool mousemove 500 400
    relaunch "round $round"
    sleep 0.2
    xdotool click 1
    sleep 0.2
    xdotool key --delay 0 Escape "$confirm"
    WAIT_SECONDS=5 wait_for overlays_gone || fail "round $round: Escape then $confirm left the overlays up"
    sleep 0.3
    xclip -o -selection clipboard -t TARGETS >"$RESULTS/targets-$round.txt" 2>&1
    grep -qx image/png "$RESULTS/targets-$round.txt" && fail "round $round: Escape then $confirm copied the picture"
    [ "$(xclip -o -selection clipboard)" = "keep me" ] || fail "round $round: Escape then $confirm replaced the clipboard"
done
kill -0 "$KORVANI_PID" || fail "korvani ended"
