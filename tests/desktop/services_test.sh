# shellcheck shell=bash
# The desktop backend's system services against X's own tools: screens, pictures,
# window list, the global hot key, the clipboard and the hand-off of a second start.
# Sourced by harness.sh (two 1600x1080 monitors L and R, openbox, trayer).
probe=$KORVANI_BUILD/tests/desktop/services_probe
[ -x "$probe" ] || fail "services_probe is not built in $KORVANI_BUILD"
convert=/usr/bin/convert

# Something to look at on both monitors, across their border.
"$convert" -size 480x320 gradient:red-blue "$RESULTS/gradient.png"
start_bg picture /usr/bin/display -title crossing-picture -geometry +1400+300 "$RESULTS/gradient.png"
wait_for_window crossing-picture >/dev/null || fail "the test picture did not appear"
sleep 0.5  # let openbox finish decorating it

# ---- screens -------------------------------------------------------------
screens=$("$probe" screens) || fail "probe screens failed"
echo "$screens"
expected="screen 1 frame 0 0 1600 1080 scale 1
screen 2 frame 1600 0 1600 1080 scale 1"
[ "$screens" = "$expected" ] || fail "screens: expected
$expected"

# A monitor at scale 2 keeps its native origin and halves its size in points.
scaled=$(QT_SCREEN_SCALE_FACTORS="L=2;R=1" "$probe" screens) || fail "probe screens (scaled) failed"
echo "$scaled"
expected="screen 1 frame 0 0 800 540 scale 2
screen 2 frame 1600 0 1600 1080 scale 1"
[ "$scaled" = "$expected" ] || fail "scaled screens: expected
$expected"

# ---- window list -----------------------------------------------------------
windows=$("$probe" windows) || fail "probe windows failed"
echo "$windows"
window=$(xdotool search --name crossing-picture | head -1)
info=$(xwininfo -id "$window")
X=$(echo "$info" | awk '/Absolute upper-left X/ { print $NF }')
Y=$(echo "$info" | awk '/Absolute upper-left Y/ { print $NF }')
WIDTH=$(echo "$info" | awk '/Width:/ { print $NF }')
HEIGHT=$(echo "$info" | awk '/Height:/ { print $NF }')
extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
read -r left right top bottom <<<"$extents"
outer="$((X - left)) $((Y - top)) $((WIDTH + left + right)) $((HEIGHT + top + bottom))"
echo "$windows" | grep -qx "window layer normal alpha 1 bounds $outer pid none name crossing-picture" ||
    fail "the picture window is not listed as a normal window with its outer frame $outer"
echo "$windows" | grep -q "window layer dock .* name panel" || fail "the tray panel is not listed as a dock"
# With monitor L at scale 2 the window is listed once per monitor: its part on L half
# as large in points from L's native origin (0, 0), its part on R as it is.
read -r ox oy ow oh <<<"$outer"
on_l=$(awk -v x="$ox" -v y="$oy" -v h="$oh" 'BEGIN { printf "%g %g %g %g", x / 2, y / 2, (1600 - x) / 2, h / 2 }')
on_r="1600 $oy $((ox + ow - 1600)) $oh"
scaled_windows=$(QT_SCREEN_SCALE_FACTORS="L=2;R=1" "$probe" windows)
for part in "$on_l" "$on_r"; do
    echo "$scaled_windows" | grep -qx "window layer normal alpha 1 bounds $part pid none name crossing-picture" ||
        fail "at scale 2 the picture window's part $part is not listed: $(echo "$scaled_windows" | grep crossing)"
done

# Front-most first: a window opened later lies above; a minimised one is not on screen.
start_bg front-picture /usr/bin/display -title front-picture -geometry +200+200 rose:
rose=$BG_PID
wait_for_window front-picture >/dev/null || fail "the second picture did not appear"
sleep 0.5
windows=$("$probe" windows)
line_of() { echo "$windows" | grep -n "name $1\$" | cut -d: -f1; }
[ -n "$(line_of front-picture)" ] && [ "$(line_of front-picture)" -lt "$(line_of crossing-picture)" ] ||
    fail "the newer window is not listed before the older one:
$windows"
xdotool windowminimize --sync "$(xdotool search --name front-picture | head -1)"
windows=$("$probe" windows)
[ -z "$(line_of front-picture)" ] || fail "a minimised window is listed as on screen"
stop_bg "$rose"  # so the screen stays still for the pictures
sleep 0.5

# ---- pictures --------------------------------------------------------------
# Every monitor through both routes equals the X server's own picture of it.
compare_monitor() {  # FILE GEOMETRY
    local differing
    differing=$(compare -metric AE "$1" "$RESULTS/root-$2.png" null: 2>&1)
    [ "$differing" = 0 ] || fail "$(basename "$1") differs from import in $differing pixels"
}
check_pictures() {  # LABEL
    mkdir -p "$RESULTS/$1"
    "$probe" capture "$RESULTS/$1" >"$RESULTS/$1/probe.log" || fail "probe capture ($1): $(cat "$RESULTS/$1/probe.log")"
    cat "$RESULTS/$1/probe.log"
    grep -q "wrong size refused" "$RESULTS/$1/probe.log" || fail "a request of the wrong pixel size was not refused"
    grep -qx "frozen 1 2" "$RESULTS/$1/probe.log" || fail "the freeze did not answer with displays 1 and 2"
    import -window root "$RESULTS/root.png"
    for geometry in 1600x1080+0+0 1600x1080+1600+0; do
        "$convert" "$RESULTS/root.png" -crop "$geometry" +repage "$RESULTS/root-$geometry.png"
    done
    compare_monitor "$RESULTS/$1/sync-1.png" 1600x1080+0+0
    compare_monitor "$RESULTS/$1/async-1.png" 1600x1080+0+0
    compare_monitor "$RESULTS/$1/sync-2.png" 1600x1080+1600+0
    compare_monitor "$RESULTS/$1/async-2.png" 1600x1080+1600+0
}
check_pictures plain
# At scale 2 the picture is still the monitor's full native size.
QT_SCREEN_SCALE_FACTORS="L=2;R=1" check_pictures scaled
grep -qx "async 1 1600x1080" "$RESULTS/scaled/probe.log" || fail "the scaled monitor was not taken at 1600x1080 pixels"

# ---- the application in front, and giving the focus back --------------------
start_bg front-window /usr/bin/display -title front-window -geometry +300+600 rose:
front_window=$BG_PID
front_id=$(wait_for_window front-window) || fail "the front window did not appear"
xdotool windowactivate --sync "$front_id"
mkdir -p "$RESULTS/front"
start_bg front "$probe" front "$RESULTS/front"
wait_for_line "$RESULTS/front.log" remembered || fail "no front application: $(cat "$RESULTS/front.log")"
grep -qx "remembered pid -1 class Display running" "$RESULTS/front.log" ||
    fail "the front application is not ImageMagick's window: $(cat "$RESULTS/front.log")"
xdotool windowactivate --sync "$(xdotool search --name crossing-picture | head -1)"
touch "$RESULTS/front/activate"
wait_for_line "$RESULTS/front.log" activated || fail "the probe did not hand the focus back"
WAIT_SECONDS=5 wait_for sh -c "[ \"\$(xdotool getactivewindow)\" = $front_id ]" ||
    fail "the remembered window did not get the focus back"
stop_bg "$front_window"
WAIT_SECONDS=5 wait_for sh -c "! xwininfo -id $front_id" || fail "the front window did not close"
touch "$RESULTS/front/check"
wait_for_line "$RESULTS/front.log" ended || fail "a closed application is not seen as ended: $(cat "$RESULTS/front.log")"

# ---- hot key ---------------------------------------------------------------
start_bg hotkey "$probe" hotkey
waiter=$BG_PID
wait_for_line "$RESULTS/hotkey.log" registered || fail "Ctrl+Shift+A could not be grabbed: $(cat "$RESULTS/hotkey.log")"
xdotool key ctrl+shift+a
wait_for_line "$RESULTS/hotkey.log" "pressed Ctrl+Shift+A" || fail "Ctrl+Shift+A did not reach the handler"
wait "$waiter" 2>/dev/null

# Held by another client: the answer is "taken", not a general failure.
start_bg holder "$probe" hotkey hold
holder=$BG_PID
wait_for_line "$RESULTS/holder.log" registered || fail "the holder could not grab Ctrl+Shift+A"
second=$("$probe" hotkey)
[ "$second" = taken ] || fail "a second grab answered '$second' instead of 'taken'"
# The holder still gets the key, with Num Lock on as well.
xdotool key Num_Lock
xdotool key ctrl+shift+a
xdotool key Num_Lock
wait_for_line "$RESULTS/holder.log" "pressed Ctrl+Shift+A" || fail "with Num Lock on, the key did not reach the holder"
stop_bg "$holder"
start_bg hotkey-again "$probe" hotkey
wait_for_line "$RESULTS/hotkey-again.log" registered || fail "Ctrl+Shift+A was not free again after the holder ended"

# ---- clipboard -------------------------------------------------------------
printf '%s' "/tmp/截图 目录/kv-1.png" >"$RESULTS/clip.txt"
start_bg clipboard "$probe" clipboard "$RESULTS/clip.txt" "$RESULTS/plain/sync-1.png"
wait_for_line "$RESULTS/clipboard.log" owned || fail "the clipboard write did not take: $(cat "$RESULTS/clipboard.log")"
grep -qx "not owned" "$RESULTS/clipboard.log" && fail "the probe does not own the clipboard after writing"
xclip -o -selection clipboard -t TARGETS >"$RESULTS/targets.txt" || fail "xclip could not list the targets"
grep -qx image/png "$RESULTS/targets.txt" || fail "image/png is not offered: $(cat "$RESULTS/targets.txt")"
clip_read text/plain "$RESULTS/clip-read.txt" || fail "xclip could not read text/plain"
cmp "$RESULTS/clip.txt" "$RESULTS/clip-read.txt" || fail "text/plain differs from what was written"
clip_read UTF8_STRING "$RESULTS/clip-read-utf8.txt" || fail "xclip could not read UTF8_STRING"
cmp "$RESULTS/clip.txt" "$RESULTS/clip-read-utf8.txt" || fail "UTF8_STRING differs from what was written"
clip_read image/png "$RESULTS/clip-read.png" || fail "xclip could not read image/png"
cmp "$RESULTS/plain/sync-1.png" "$RESULTS/clip-read.png" || fail "image/png differs from what was written"
# The bytes Qt sends within the reader's one request are the copy's own, lent; a
# copy too large for one request goes in parts from bytes of Qt's. Either way the
# reader gets them whole, and again on the next read (Xvfb takes requests of up to
# 16 MiB, so the first size is lent and the second goes in parts).
for size in 16000000 20000000; do
    head -c "$size" /dev/urandom >"$RESULTS/payload-$size.bin"
    start_bg "clipboard-$size" "$probe" clipboard "$RESULTS/clip.txt" "$RESULTS/payload-$size.bin"
    wait_for_line "$RESULTS/clipboard-$size.log" owned || fail "the write of $size bytes did not take: $(cat "$RESULTS/clipboard-$size.log")"
    for read in first second; do
        clip_read image/png "$RESULTS/payload-read.bin" || fail "xclip could not read $size bytes of image/png ($read read)"
        cmp "$RESULTS/payload-$size.bin" "$RESULTS/payload-read.bin" || fail "the $read read of $size bytes differs from what was written"
    done
    stop_bg "$BG_PID"
done

# ---- a second start hands off to the first -----------------------------------
start_bg first "$probe" relaunch
first=$BG_PID
wait_for_line "$RESULTS/first.log" serving || fail "the first instance did not start serving"
second=$("$probe" relaunch) || fail "the second start did not exit 0"
[ "$second" = "handed off" ] || fail "the second start answered '$second'"
wait_for_line "$RESULTS/first.log" reopen || fail "the first instance was not asked to capture"
[ "$(stat -c %a "$XDG_RUNTIME_DIR")" = 700 ] || fail "the runtime folder is not private"
# A crashed first instance leaves its socket behind; the next start serves anyway.
kill -9 "$first"
wait "$first" 2>/dev/null
[ -S "$XDG_RUNTIME_DIR/korvani-x11-${DISPLAY#:}.socket" ] || fail "expected the crashed instance's socket to remain"
start_bg successor "$probe" relaunch
wait_for_line "$RESULTS/successor.log" serving || fail "a stale socket kept the next start from serving: $(cat "$RESULTS/successor.log")"
second=$("$probe" relaunch)
[ "$second" = "handed off" ] || fail "after the stale socket, the second start answered '$second'"
wait_for_line "$RESULTS/successor.log" reopen || fail "the successor was not asked to capture"

# ---- activation and display changes ------------------------------------------
# An override-redirect panel given the focus makes the program active; another
# window taking the focus ends that, and the delegate hears it.
start_bg watch "$probe" watch
watch=$BG_PID
wait_for_line "$RESULTS/watch.log" "active, key panel ours" || fail "the key panel did not make the program active: $(cat "$RESULTS/watch.log")"
xdotool windowactivate --sync "$(xdotool search --name crossing-picture | head -1)"
wait_for_line "$RESULTS/watch.log" "resigned active" || fail "losing the focus was not reported"
set_monitors L:1600x1080+0+0
wait_for_line "$RESULTS/watch.log" "screens changed to 1" || fail "removing a monitor was not reported: $(cat "$RESULTS/watch.log")"
set_monitors L:1600x1080+0+0 R:1600x1080+1600+0
wait_for_line "$RESULTS/watch.log" "screens changed to 2" || fail "adding a monitor was not reported: $(cat "$RESULTS/watch.log")"
stop_bg "$watch"
