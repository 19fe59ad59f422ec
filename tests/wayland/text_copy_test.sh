# shellcheck shell=bash
# Copying the text of a selection on sway: HEADLESS-2 (scale 1) shows a Chinese and an
# English line as its background; a drag selects them and the toolbar's first button
# reads them. The clipboard, read by wl-paste, then holds both lines as text while the
# overlays stay open; after Escape the text is still there. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
[ -r "$font" ] || fail "the CJK font $font is not installed"

chinese='截图完成后可以识别选区中的文字'
english='Copy the text of a capture 2024'
convert -size 760x150 xc:'#fafafa' -font "$font" -pointsize 26 -fill '#1f2328' \
    -annotate +30+55 "$chinese" -annotate +30+115 "$english" "$RESULTS/text.png"
chmod a+r "$RESULTS/text.png"
sway_cmd output HEADLESS-2 bg "$RESULTS/text.png" center '#305030' >/dev/null
sleep 0.5
start_korvani

clipboard_text() { as_user wl-paste --no-newline -t text/plain 2>/dev/null; }
holds_both_lines() {
    local text
    text=$(clipboard_text) || return 1
    [[ $text == *"$chinese"* && $text == *"$english"* ]]
}

# The picture's top-left on the output (centred), then 10 pixels in.
sx=$((1920 + (1920 - 760) / 2 + 10)) sy=$(((1080 - 150) / 2 + 10)) sw=740 sh=130
pointer_to 3830 1070
relaunch text
sleep 0.3
drag "$sx" "$sy" $((sx + sw)) $((sy + sh))
# The toolbar, 551 wide, right-aligned with the selection below it; its first
# button's centre 20 in from its left edge.
pointer_to $((sx + sw - 551 + 20)) $((sy + sh + 27))
sleep 0.2
click
WAIT_SECONDS=20 wait_for holds_both_lines ||
    fail "the clipboard does not hold both lines: '$(clipboard_text)' ($(tail -3 "$KORVANI_LOG"))"
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani is gone: $(tail -5 "$KORVANI_LOG")"
overlays_shown || fail "copying the text ended the capture"
screenshot text-copied HEADLESS-2

key -k Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture"
sleep 0.3
holds_both_lines || fail "the text left the clipboard with the capture: '$(clipboard_text)'"
