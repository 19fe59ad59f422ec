# shellcheck shell=bash
# Chinese typed through an input method into the text tool on the real overlay: IBus
# (libpinyin) and fcitx5 (pinyin), each running headless on the test's own session
# bus, at scale 1 and 2. "nihao" shows as a composition at the caret, with the input
# method's candidate window beside the caret and above the overlay; a space confirms
# 你好 and Return makes it a mark, which a second Return copies: the copied picture is
# the one whose 你好 was typed without an input method. A composition left open when
# the toolbar's copy button is clicked lands in the mark as it shows; Escape while
# composing drops only the composition. Sourced by harness.sh (monitors L and R of
# 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert
qt_plugins=/usr/lib/x86_64-linux-gnu/qt6/plugins/platforminputcontexts

# Debian packages: ibus ibus-libpinyin, fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6, dbus-daemon.
for need in ibus-daemon ibus fcitx5 fcitx5-remote dbus-daemon; do
    command -v "$need" >/dev/null || skip "$need is not installed"
done
[ -x /usr/libexec/ibus-ui-gtk3 ] || skip "IBus's candidate window (/usr/libexec/ibus-ui-gtk3) is not installed"
for plugin in ibus fcitx5; do
    [ -e "$qt_plugins/lib${plugin}platforminputcontextplugin.so" ] || skip "Qt 6 has no $plugin input context plugin"
done

xsetroot -solid '#707070'

# The input methods and Qt find each other on the session bus (and IBus through the
# address file it writes under XDG_CONFIG_HOME); nothing is started on demand.
bus_config "unix:path=$XDG_RUNTIME_DIR/bus" >"$RESULTS/bus.conf"
start_bg bus dbus-daemon --nofork --config-file="$RESULTS/bus.conf"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
WAIT_SECONDS=10 wait_for test -S "$XDG_RUNTIME_DIR/bus" || fail "the session bus did not start: $(cat "$RESULTS/bus.log")"
export GSETTINGS_BACKEND=memory

# shellcheck source=../input_method_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../input_method_common.sh"
write_fcitx5_profile "$XDG_CONFIG_HOME"

# IM: starts it; IM_PID, QT_MODULE and IM_CLASS (its candidate window's WM_CLASS) name it.
start_input_method() {
    case $1 in
    ibus)
        start_bg ibus ibus-daemon --replace --panel=/usr/libexec/ibus-ui-gtk3 --emoji-extension=disable
        IM_PID=$BG_PID QT_MODULE=ibus IM_CLASS=ibus-ui-gtk3
        WAIT_SECONDS=15 wait_for ibus list-engine || skip "IBus did not start here: $(tail -3 "$RESULTS/ibus.log")"
        # Setting the engine answers 1 even when it took.
        WAIT_SECONDS=10 wait_for sh -c 'ibus engine libpinyin; [ "$(ibus engine)" = libpinyin ]' ||
            skip "IBus does not take its pinyin engine here: $(ibus engine 2>&1)"
        # Its panel and engine are its children; they are ended with the rest, even
        # when the daemon goes first.
        pgrep -P "$IM_PID" >>"$PID_FILE"
        ;;
    fcitx5)
        # Its Wayland, tray and other front ends have nothing to serve here.
        start_bg fcitx5 fcitx5 -D --disable=wayland,waylandim,notificationitem,kimpanel,ibusfrontend,fcitx4frontend
        IM_PID=$BG_PID QT_MODULE=fcitx IM_CLASS=fcitx
        WAIT_SECONDS=15 wait_for fcitx5-remote || skip "fcitx5 did not start here: $(tail -3 "$RESULTS/fcitx5.log")"
        WAIT_SECONDS=15 wait_for grep -q "Loaded addon pinyin" "$RESULTS/fcitx5.log" ||
            skip "fcitx5 did not load its pinyin engine here: $(tail -3 "$RESULTS/fcitx5.log")"
        ;;
    esac
}

# The geometry (X Y W H) of the input method's mapped candidate window, if any.
candidate_window() {
    local id info
    for id in $(xwininfo -root -children | awk -v c="(\"$IM_CLASS\" " 'index($0, c) { print $1 }'); do
        info=$(xwininfo -id "$id")
        echo "$info" | grep -q "Map State: IsViewable" || continue
        echo "$info" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
            /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
        return 0
    done
    return 1
}

# The bounding box (WxH+X+Y) of the pixels that differ between two screenshots in AREA.
changed_box() {  # BEFORE AFTER AREA
    "$convert" "$1" "$2" -crop "$3" +repage -compose difference -composite -colorspace Gray \
        -threshold 8% png:- | white_box
}

# RUN SCALE HOW [END]: a selection of 800x480 pixels at 300,260 on monitor L at
# SCALE, the text tool, a click at 320,80 in the selection, 你好 typed (HOW: "direct"
# types the characters themselves, an input method's name types pinyin through it),
# Return makes the mark and a second Return copies the selection into
# $RESULTS/RUN.png. END "open" leaves the composition unconfirmed and copies with
# the toolbar's button instead; "escaped" presses Escape during it and composes again.
type_chinese() {
    local run=$1 s=$2 how=$3 end=${4:-confirmed} sx=300 sy=260 sw=800 sh=480
    local bar_x=$(((sx + sw) / s - 520)) bar_y=$((sy + sh + 27 * s))
    local fx=$((sx + 320)) fy=$((sy + 80)) fw=$((240 * s)) fh=$((27 * s))
    button() { echo $(((bar_x + 20 + 31 * $1) * s)); }
    relaunch "$run"
    sleep 0.3
    drag $sx $sy $((sx + sw)) $((sy + sh))
    click_at "$(button 5)" "$bar_y"
    click_at $fx $fy
    screenshot "$run-empty"
    if [ "$how" = direct ]; then
        xdotool type --delay 50 "你好"
    else
        [ "$how" = fcitx5 ] && key ctrl+space
        sleep 0.3
        xdotool type --delay 80 nihao
        sleep 0.8
        screenshot "$run-composing"

        # The composition shows from where the caret stood, in the field.
        local composed
        composed=$(changed_box "$RESULTS/$run-empty.png" "$RESULTS/$run-composing.png" "${fw}x${fh}+$fx+$fy")
        case $composed in 0x0*|"") fail "$run: nothing of the composition shows in the field ($run-composing.png)" ;; esac
        local cw ch cx
        IFS='x+' read -r cw ch cx _ <<<"$composed"
        [ "$cx" -le $((3 * s)) ] && [ "$cw" -ge $((20 * s)) ] ||
            fail "$run: the composition is not at the caret: it changed $composed of the field at $fx,$fy"

        # The candidate window, beside the caret, in sight above the overlay.
        local window wx wy ww wh shown
        window=$(WAIT_SECONDS=3 wait_for candidate_window && candidate_window) ||
            fail "$run: $how mapped no candidate window"
        read -r wx wy ww wh <<<"$window"
        [ "$wx" -ge $((fx - 20 * s)) ] && [ "$wx" -le $((fx + fw)) ] &&
            [ "$wy" -ge "$fy" ] && [ "$wy" -le $((fy + fh + 20 * s)) ] ||
            fail "$run: the candidate window is at $wx,$wy (${ww}x$wh), not beside the caret in the field at $fx,$fy"
        shown=$(changed_box "$RESULTS/$run-empty.png" "$RESULTS/$run-composing.png" "${ww}x${wh}+$wx+$wy")
        case $shown in 0x0*|"") fail "$run: the candidate window at $wx,$wy is hidden beneath the overlay ($run-composing.png)" ;; esac

        if [ "$end" = open ]; then
            # The copy button, at the toolbar's right end.
            click_at $(((bar_x + 509) * s)) "$bar_y"
            WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: the copy button did not copy the selection"
            clip_read image/png "$RESULTS/$run.png" || fail "$run: the clipboard holds no image/png"
            return
        fi
        if [ "$end" = escaped ]; then
            # Escape is the input method's while it composes: it drops the composition,
            # and the capture and the field stay.
            key Escape
            sleep 0.5
            overlays_shown || fail "$run: Escape during the composition ended the capture"
            xdotool type --delay 80 nihao
            sleep 0.8
        fi
        key space
        sleep 0.5
        candidate_window >/dev/null && fail "$run: the candidate window stayed after the composition was confirmed"
    fi
    sleep 0.3
    screenshot "$run-typed"
    key Return
    sleep 0.3
    key Return
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: the second Return did not copy the selection"
    clip_read image/png "$RESULTS/$run.png" || fail "$run: the clipboard holds no image/png"
}

# The reference: 你好 typed as characters, with no input method. It must show.
reference() {  # SCALE
    start_korvani QT_IM_MODULE=compose QT_SCREEN_SCALE_FACTORS="L=$1;R=1"
    type_chinese "direct-$1" "$1" direct
    stop_bg "$KORVANI_PID"
    local ink
    ink=$(changed_box "$RESULTS/direct-$1-empty.png" "$RESULTS/direct-$1-typed.png" "$((240 * $1))x$((27 * $1))+620+340")
    case $ink in 0x0*|"") fail "direct-$1: 你好 typed without an input method does not show (direct-$1-typed.png)" ;; esac
}

reference 1
reference 2
# Each case: the input method, the scale, how the composition ends. IBus composes 你好
# itself, so its composition left open is 你好 as well.
for case in ibus:1:confirmed ibus:2:confirmed ibus:2:open ibus:1:escaped fcitx5:1:confirmed fcitx5:2:confirmed \
    fcitx5:1:escaped; do
    IFS=: read -r im s end <<<"$case"
    if [ "$im" != "${running:-}" ]; then
        [ -n "${running:-}" ] && stop_bg "$IM_PID"
        start_input_method "$im"
        running=$im
    fi
    run=$im-$s-$end
    start_korvani QT_IM_MODULE="$QT_MODULE" QT_SCREEN_SCALE_FACTORS="L=$s;R=1"
    type_chinese "$run" "$s" "$im" "$end"
    stop_bg "$KORVANI_PID"
    differ=$(compare -metric AE "$RESULTS/direct-$s.png" "$RESULTS/$run.png" "$RESULTS/$run-diff.png" 2>&1)
    [ "$differ" = 0 ] ||
        fail "$run: the mark typed through $im is not 你好: $differ pixels differ from direct-$s.png ($run-diff.png)"
    echo "$run: composed at the caret, candidates beside it, 你好 in the copied mark"
done
stop_bg "$IM_PID"
