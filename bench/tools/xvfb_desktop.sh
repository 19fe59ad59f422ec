# shellcheck shell=bash
# Sourced by the measurement scripts: a private Xvfb of SCREEN (WxH) split into the
# MONITORS (NAME:WxH+X+Y ...), optionally openbox and trayer, and a private HOME and
# runtime folder. Everything started here is ended on exit. Defines median (of numbers
# on standard input) and start_korvani_in_tray BUILD (the resident korvani, as $pid,
# once its icon sits in trayer's $tray).
: "${SCREEN:?}" "${MONITORS:?}"
set -u
started=()
work=$(mktemp -d /tmp/korvani-measure.XXXXXX)
finish() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

# With WITH_FRAMEBUFFER=1 the screen's memory is a file an observer reads as a
# display reads it, without asking the server: $OBSERVER_FRAMEBUFFER (XWD format).
framebuffer=()
if [ "${WITH_FRAMEBUFFER:-0}" = 1 ]; then
    mkdir "$work/framebuffer"
    framebuffer=(-fbdir "$work/framebuffer")
    export OBSERVER_FRAMEBUFFER=$work/framebuffer/Xvfb_screen0
fi
Xvfb -displayfd 3 -screen 0 "${SCREEN}x24" -noreset -nolisten tcp "${framebuffer[@]}" 3>"$work/display" 2>"$work/xvfb.log" &
started+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

output=$(xrandr --listmonitors | awk 'NR == 2 { print $NF }')
for monitor in $MONITORS; do
    name=${monitor%%:*}
    IFS='x+' read -r w h x y <<<"${monitor#*:}"
    # About 96 dpi, so that Qt's own scale stays 1.
    xrandr --setmonitor "$name" "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+$x+$y" "$output" >/dev/null
    output=none
done

if [ "${WITH_DESKTOP:-0}" = 1 ]; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    started+=($!)
    for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
    trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$work/trayer.log" 2>&1 &
    started+=($!)
    for _ in $(seq 100); do xdotool search --name '^panel$' >/dev/null 2>&1 && break; sleep 0.05; done
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

start_korvani_in_tray() {
    "$1/korvani" >"$work/korvani.log" 2>&1 &
    pid=$!
    started+=("$pid")
    tray=$(xdotool search --name '^panel$' | head -1)
    for _ in $(seq 200); do xwininfo -tree -id "$tray" | grep -q '"korvani"' && break; sleep 0.05; done
}
