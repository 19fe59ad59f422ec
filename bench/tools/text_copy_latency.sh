#!/usr/bin/env bash
# shellcheck disable=SC2034,SC2154  # variables handed to and set by xvfb_desktop.sh
# Copying the text of a whole monitor of text, measured from outside: korvani on its
# own Xvfb (one 1920x1080 monitor, openbox, trayer) with lines of Chinese and English
# on the screen; a selection of 1720x900 pixels. korvani_text_copy_watch times the
# overlay's answer to arrow keys idle and while the text is read; then this script
# times the click on the text button until another client reads the text from the
# clipboard, and reads korvani's resident memory before the capture, once it ended and
# a minute later.
#
#   bench/tools/text_copy_latency.sh [BUILD] [TRIALS]
#
# BUILD defaults to ./build (it needs korvani and korvani_text_copy_watch), TRIALS to 20.
build=$(cd "${1:-$(dirname "$0")/../../build}" && pwd)
trials=${2:-20}
for program in korvani korvani_text_copy_watch; do
    [ -x "$build/$program" ] || { echo "text_copy_latency.sh: $build/$program is missing; build the benchmarks first" >&2; exit 1; }
done
SCREEN=1920x1080
MONITORS="L:1920x1080+0+0"
WITH_DESKTOP=1
# shellcheck source=xvfb_desktop.sh
. "$(dirname "$0")/xvfb_desktop.sh"

font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
lines=()
for row in $(seq 0 40); do
    y=$((60 + row * 24))
    case $((row % 3)) in
    0) text='截图完成后可以识别选区中的文字并复制到剪贴板，不经过网络。' ;;
    1) text='The quick brown fox jumps over the lazy dog 2024: copy the text.' ;;
    *) text='使用 Tesseract 识别中文和 English 混合的文本，版本 5.3.0' ;;
    esac
    lines+=(-annotate "+120+$y" "$text" -annotate "+1000+$y" "$text")
done
convert -size 1920x1080 xc:'#fafafa' -font "$font" -pointsize 16 -fill '#1f2328' "${lines[@]}" "$work/text.png"
display -window root "$work/text.png"

rss() { awk '/VmRSS/ { print $2 / 1024 " MB" }' "/proc/$pid/status"; }
start_korvani_in_tray "$build"
sleep 1
echo "resident before the capture: $(rss)"
"$build/korvani" >/dev/null 2>&1
sleep 1.5
xdotool mousemove 100 100 mousedown 1 mousemove 900 500 mousemove 1820 1000 mouseup 1
sleep 0.5
printf 'before' | xclip -selection clipboard
# The toolbar, 551 points wide, is right-aligned with the selection below it.
"$build/korvani_text_copy_watch" 100 500 $((1820 - 551 + 20)) $((1000 + 27)) "$trials" | tee "$work/watch.txt"
clicked=$(awk '/^clicked/ { print $2 }' "$work/watch.txt")
for _ in $(seq 600); do
    text=$(xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null)
    [ "$text" != before ] && [ -n "$text" ] && break
    sleep 0.05
done
now=$(date +%s%3N)
echo "click -> text on the clipboard: $((now - clicked)) ms, $(printf '%s' "$text" | wc -m) characters"
xdotool key Escape
sleep 2
echo "resident after the capture ended: $(rss)"
# What the program keeps while idle, once the capture's buffers have been let go.
sleep 58
echo "resident one minute after the capture: $(rss)"
