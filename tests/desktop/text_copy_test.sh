# shellcheck shell=bash
# Copying the text of a selection, as a user does: a window shows a Chinese and an
# English line; a drag selects them and the toolbar's first button reads them. The
# clipboard then holds both lines as text, read back by another client, while the
# overlay stays open and says over the selection that it copied them; after Escape
# the text is still on the clipboard. Once on monitor L at scale 2 and once on R at
# scale 1.
# Sourced by harness.sh (monitors L and R of 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
[ -r "$font" ] || fail "the CJK font $font is not installed"

chinese='截图完成后可以识别选区中的文字'
english='Copy the text of a capture 2024'
"$convert" -size 760x150 xc:'#fafafa' -font "$font" -pointsize 26 -fill '#1f2328' \
    -annotate +30+55 "$chinese" -annotate +30+115 "$english" "$RESULTS/text.png"
start_bg left-text /usr/bin/display -title left-text -geometry +200+150 "$RESULTS/text.png"
start_bg right-text /usr/bin/display -title right-text -geometry +1800+150 "$RESULTS/text.png"
left=$(wait_for_window left-text) || fail "the left text window did not appear"
right=$(wait_for_window right-text) || fail "the right text window did not appear"
xsetroot -solid '#305030'
sleep 0.7

start_korvani QT_SCREEN_SCALE_FACTORS="L=2;R=1"

clipboard_text() { xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null; }
holds_both_lines() {
    local text
    text=$(clipboard_text) || return 1
    [[ $text == *"$chinese"* && $text == *"$english"* ]]
}

# RUN MONITOR_X SCALE WINDOW: selects the window's picture inside a 10-pixel border.
copy_text() {
    local run=$1 mx=$2 s=$3 window=$4
    local wx wy
    wx=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { print $NF }')
    wy=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ { print $NF }')
    local sx=$((wx + 10)) sy=$((wy + 10)) sw=740 sh=130
    # The toolbar (in points), right-aligned with the selection: its first button's
    # centre 20 in from its left edge and 27 below the selection.
    local bar_x=$(((sx - mx + sw) / s - 551))
    [ $bar_x -lt 0 ] && bar_x=0
    local text_button_x=$((mx + (bar_x + 20) * s)) bar_y=$((sy + sh + 27 * s))

    printf 'before %s' "$run" | xclip -selection clipboard
    relaunch "$run"
    sleep 0.3
    drag "$sx" "$sy" $((sx + sw)) $((sy + sh))
    xdotool mousemove "$text_button_x" "$bar_y"
    sleep 0.3
    screenshot "$run-selected"
    click_at "$text_button_x" "$bar_y"
    WAIT_SECONDS=20 wait_for holds_both_lines ||
        fail "$run: the clipboard does not hold both lines: '$(clipboard_text)' ($(tail -3 "$KORVANI_LOG"))"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$run: korvani is gone: $(tail -5 "$KORVANI_LOG")"
    overlays_shown || fail "$run: copying the text ended the capture"
    sleep 0.2
    screenshot "$run-copied"
    # The notice sits inside the selection at its bottom-left, where the overlay now
    # differs from what it showed before the press.
    local notice=$((220 * s))x$((36 * s))+$sx+$((sy + sh - 36 * s)) changed
    "$convert" "$RESULTS/$run-selected.png" -crop "$notice" +repage "$RESULTS/$run-notice-before.png"
    "$convert" "$RESULTS/$run-copied.png" -crop "$notice" +repage "$RESULTS/$run-notice-after.png"
    changed=$(compare -metric AE "$RESULTS/$run-notice-before.png" "$RESULTS/$run-notice-after.png" null: 2>&1)
    [ "$changed" -gt 300 ] 2>/dev/null || fail "$run: no notice over the selection ($changed pixels changed, $run-copied.png)"

    key Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: Escape did not end the capture"
    sleep 0.3
    holds_both_lines || fail "$run: the text left the clipboard with the capture: '$(clipboard_text)'"
}

copy_text scale2 0 2 "$left"
copy_text scale1 1600 1 "$right"
