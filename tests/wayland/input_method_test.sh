# shellcheck shell=bash
# Chinese typed through an input method into the text tool on sway, on the output at
# scale 2: fcitx5 (pinyin) and IBus (libpinyin), each talking to the program over the
# session bus as Qt 6.4 does on Wayland. "nihao" shows as a composition at the caret,
# fcitx5 shows its candidates beside the caret (IBus's panel cannot place a window
# on sway and shows none), a space confirms 你好 and Return makes it a mark, which a
# second Return copies: the copied picture is the one whose 你好 was typed without an
# input method. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
qt_plugins=/usr/lib/x86_64-linux-gnu/qt6/plugins/platforminputcontexts

# Debian packages: fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6, ibus ibus-libpinyin.
for need in fcitx5 ibus-daemon ibus; do
    command -v "$need" >/dev/null || skip "$need is not installed"
done
for plugin in ibus fcitx5; do
    [ -e "$qt_plugins/lib${plugin}platforminputcontextplugin.so" ] || skip "Qt 6 has no $plugin input context plugin"
done
export GSETTINGS_BACKEND=memory

# shellcheck source=../input_method_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../input_method_common.sh"
write_fcitx5_profile "$XDG_CONFIG_HOME"
chown -R "$WL_USER:" "$XDG_CONFIG_HOME" 2>/dev/null

# IM: starts it; IM_PID and QT_MODULE name it.
start_input_method() {
    case $1 in
    fcitx5)
        # Its X11 and tray front ends have nothing to serve here.
        start_bg fcitx5 fcitx5 -D --disable=xcb,xim,notificationitem,kimpanel,ibusfrontend,fcitx4frontend
        IM_PID=$BG_PID QT_MODULE=fcitx
        wait_for_line "$RESULTS/fcitx5.log" "Loaded addon pinyin" 15 ||
            skip "fcitx5 did not load its pinyin engine here: $(tail -3 "$RESULTS/fcitx5.log")"
        ;;
    ibus)
        start_bg ibus ibus-daemon --replace --panel=/usr/libexec/ibus-ui-gtk3 --emoji-extension=disable
        IM_PID=$BG_PID QT_MODULE=ibus
        WAIT_SECONDS=15 wait_for as_user ibus list-engine || skip "IBus did not start here: $(tail -3 "$RESULTS/ibus.log")"
        # Setting the engine answers 1 even when it took.
        WAIT_SECONDS=10 wait_for as_user sh -c 'ibus engine libpinyin; [ "$(ibus engine)" = libpinyin ]' ||
            skip "IBus does not take its pinyin engine here: $(as_user ibus engine 2>&1)"
        # Its panel and engine are its children; they are ended with the rest, even
        # when the daemon goes first.
        pgrep -P "$IM_PID" >>"$PID_FILE"
        ;;
    esac
}

# The bounding box (WxH+X+Y) of the pixels that differ between two screenshots in AREA.
changed_box() {  # BEFORE AFTER AREA
    convert "$1" "$2" -crop "$3" +repage -compose difference -composite -colorspace Gray \
        -threshold 8% png:- | white_box
}

# RUN HOW CANDIDATES: a selection of 800x480 at 200,200 on HEADLESS-1 (scale 2), the
# text tool, a click at 320,80 in the selection, 你好 typed (HOW: "direct" types the
# characters themselves, an input method's name types pinyin through it, CANDIDATES
# whether it shows them), Return makes the mark and a second Return copies the
# selection into $RESULTS/RUN.png.
type_chinese() {
    local run=$1 how=$2 candidates=$3 s=2 sx=200 sy=200 sw=800 sh=480
    local fx=$((sx + 320)) fy=$((sy + 80))
    local field="$((240 * s))x$((27 * s))+$((fx * s))+$((fy * s))"
    # The pointer is frozen with the picture: parked where it shows in no copy.
    input_cmd move 3830 1070
    relaunch "$run"
    drag $sx $sy $((sx + sw)) $((sy + sh))
    sleep 0.3
    input_cmd move $((sx + sw - 520 + 20 + 31 * 5)) $((sy + sh + 27))
    input_cmd click
    sleep 0.3
    input_cmd move $fx $fy
    input_cmd click
    sleep 0.5
    screenshot "$run-empty" HEADLESS-1
    if [ "$how" = direct ]; then
        key "你好"
    else
        [ "$how" = fcitx5 ] && key -M ctrl -k space -m ctrl
        sleep 0.3
        key nihao
        sleep 1
        screenshot "$run-composing" HEADLESS-1
        local composed cw cx
        composed=$(changed_box "$RESULTS/$run-empty.png" "$RESULTS/$run-composing.png" "$field")
        case $composed in 0x0*|"") fail "$run: nothing of the composition shows in the field ($run-composing.png)" ;; esac
        IFS='x+' read -r cw _ cx _ <<<"$composed"
        [ "$cx" -le $((3 * s)) ] && [ "$cw" -ge $((20 * s)) ] ||
            fail "$run: the composition is not at the caret: it changed $composed of the field $field"
        if [ "$candidates" = yes ]; then
            # Under the field's first 200 points, down to 40 points below it.
            local below shown
            below="$((200 * s))x$((40 * s))+$((fx * s))+$(((fy + 27) * s))"
            shown=$(changed_box "$RESULTS/$run-empty.png" "$RESULTS/$run-composing.png" "$below")
            case $shown in 0x0*|"") fail "$run: no candidates show beside the caret ($run-composing.png)" ;; esac
        fi
        key -k space
    fi
    sleep 0.8
    screenshot "$run-typed" HEADLESS-1
    key -k Return
    sleep 0.3
    key -k Return
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: the second Return did not copy the selection: $(views)"
    clip_read image/png "$RESULTS/$run.png" || fail "$run: the clipboard holds no image/png"
}

start_korvani
type_chinese direct direct no
stop_bg "$KORVANI_PID"
ink=$(changed_box "$RESULTS/direct-empty.png" "$RESULTS/direct-typed.png" "480x54+1040+560")
case $ink in 0x0*|"") fail "direct: 你好 typed without an input method does not show (direct-typed.png)" ;; esac

# Each case: the input method, whether it shows its candidates here.
for case in fcitx5:yes ibus:no; do
    im=${case%%:*} candidates=${case#*:}
    start_input_method "$im"
    start_korvani QT_IM_MODULE="$QT_MODULE"
    type_chinese "$im" "$im" "$candidates"
    stop_bg "$KORVANI_PID"
    differ=$(compare -metric AE "$RESULTS/direct.png" "$RESULTS/$im.png" "$RESULTS/$im-diff.png" 2>&1)
    [ "$differ" = 0 ] ||
        fail "$im: the mark typed through $im is not 你好: $differ pixels differ from direct.png ($im-diff.png)"
    echo "$im: composed at the caret$([ "$candidates" = yes ] && echo ", candidates beside it"), 你好 committed into the mark"
    stop_bg "$IM_PID"
done
