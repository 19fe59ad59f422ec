# shellcheck shell=bash
# A save dialog hidden behind another window comes back to the front, with the keys,
# when the user asks for a capture again (a second start or the hot key): the user
# sees why no capture starts. Also keeps a picture of the dialog with a few files, in
# which dates and sizes read in Chinese. Sourced by harness.sh (monitors L and R of
# 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert
xsetroot -solid '#304050'

"$convert" -size 300x200 gradient:orange-navy "$RESULTS/picture.png"
start_bg picture /usr/bin/display -title front-picture -geometry +300+250 "$RESULTS/picture.png"
picture_id=$(wait_for_window front-picture) || fail "the test picture did not appear"
sleep 0.5
read -r px py pw ph <<<"$(outer_frame "$picture_id")"

# The dialog opens in the remembered folder, which holds a few files to show.
shots=$RESULTS/shots
mkdir -p "$shots/子文件夹"
cp "$RESULTS/picture.png" "$shots/截图 2026-12-01 09.30.00.png"
touch -d '2026-12-01 09:30' "$shots/截图 2026-12-01 09.30.00.png"
head -c 1500000 /dev/zero >"$shots/一个名字相当长的截图文件 2026-12-21 14.20.11.png"
mkdir -p "$XDG_CONFIG_HOME/Korvani"
printf '[General]\nSaveDirectory=file://%s\n' "$shots" >"$XDG_CONFIG_HOME/Korvani/Korvani.conf"

tmp=$RESULTS/tmp
mkdir -p "$tmp"
start_korvani TMPDIR="$tmp"

xdotool mousemove $((px + pw / 2)) $((py + ph / 2))
relaunch open
sleep 0.3
xdotool click 1
sleep 0.3
key ctrl+s
dialog_id() { xdotool search --onlyvisible --name '^保存截图$' | head -1; }
WAIT_SECONDS=5 wait_for dialog_id || fail "Ctrl+S did not open the save dialog"
dialog=$(dialog_id)
sleep 0.5
# Look at save-dialog.png: Chinese labels, dates like 2026/12/1 09:30, no cut-off column.
screenshot save-dialog

"$convert" -size 1600x1080 gradient:gray20-gray60 "$RESULTS/cover.png"
start_bg cover /usr/bin/display -title front-cover -geometry +0+0 "$RESULTS/cover.png"
cover=$(wait_for_window front-cover) || fail "the covering window did not appear"

# The window's position in the window manager's stacking order, bottom first.
stacking_index() {
    local id n=0
    for id in $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,/ /g'); do
        n=$((n + 1))
        [ "$((id))" = "$(($1))" ] && { echo "$n"; return; }
    done
    echo 0
}
dialog_in_front() {
    [ "$(xdotool getactivewindow)" = "$dialog" ] &&
        [ "$(stacking_index "$dialog")" -gt "$(stacking_index "$cover")" ]
}
cover_dialog() {
    xdotool windowactivate --sync "$cover" >/dev/null 2>&1
    WAIT_SECONDS=5 wait_for sh -c "[ \"\$(xdotool getactivewindow)\" = $cover ]" || fail "$1: the covering window did not take the focus"
    sleep 0.3
    dialog_in_front && fail "$1: the dialog is still in front of the covering window"
    xdotool mousemove 800 500
}

for way in second-start hot-key; do
    cover_dialog "$way"
    screenshot "$way-covered"
    if [ "$way" = second-start ]; then
        "$korvani" >>"$RESULTS/relaunch.log" 2>&1 || fail "$way: the second korvani exited with $?"
    else
        key ctrl+shift+a
    fi
    WAIT_SECONDS=5 wait_for dialog_in_front || fail "$way: the save dialog was not brought to the front with the focus ($way-after.png)"
    screenshot "$way-after"
    overlays_gone || fail "$way: overlays came up over the open dialog"
done

# It still answers as before: Escape cancels it and the overlays come back.
key Escape
WAIT_SECONDS=5 wait_for overlays_shown || fail "the overlays did not come back after the dialog was cancelled"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture"
