# shellcheck shell=bash
# Helpers for the tests that drive the korvani program itself on sway; sourced by
# them after harness.sh has set up the compositor (HEADLESS-1 at scale 2 at 0,0 and
# HEADLESS-2 at scale 1 at 1920,0, each 1920x1080 logical pixels).
[ -x "$KORVANI_BUILD/korvani" ] || fail "korvani is not built in $KORVANI_BUILD"
pixels=$(dirname "${BASH_SOURCE[0]}")/frozen_pixels.py
app_id=org.korvani.Korvani

# Every view in sway's tree as one line of
#   con_id pid output fullscreen(0|1) focused(0|1) x y w h app_id
views() {
    sway_tree | python3 -c '
import json, sys
def walk(n, output):
    if n.get("type") == "output":
        output = n["name"]
    if n.get("type") in ("con", "floating_con") and n.get("pid"):
        r = n["rect"]
        print(n["id"], n["pid"], output, 1 if n.get("fullscreen_mode") else 0, 1 if n.get("focused") else 0,
              r["x"], r["y"], r["width"], r["height"], n.get("app_id") or "-")
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c, output)
walk(json.load(sys.stdin), None)
'
}

# korvani's full-screen views on OUTPUT, one line each.
overlays_on() { views | awk -v pid="$KORVANI_PID" -v o="$1" '$2 == pid && $3 == o && $4 == 1'; }
# korvani's views that are not full-screen (its alerts and dialogs).
korvani_windows() { views | awk -v pid="$KORVANI_PID" '$2 == pid && $4 == 0'; }
overlay_count() { views | awk -v pid="$KORVANI_PID" '$2 == pid && $4 == 1' | wc -l; }
# Each active output as "NAME x y w h" (logical pixels).
active_outputs() {
    sway_cmd -t get_outputs -r | python3 -c '
import json, sys
for o in json.load(sys.stdin):
    if o["active"]:
        r = o["rect"]
        print(o["name"], r["x"], r["y"], r["width"], r["height"])
'
}
# One overlay over each active output, covering it exactly, and no other.
overlays_shown() {
    local name x y w h count=0
    while read -r name x y w h; do
        [ "$(overlays_on "$name" | awk '{ print $6, $7, $8, $9 }')" = "$x $y $w $h" ] || return 1
        count=$((count + 1))
    done < <(active_outputs)
    [ "$(overlay_count)" = "$count" ]
}
overlays_gone() { [ "$(overlay_count)" = 0 ]; }
# The app id of the focused view, "-" when it has none.
focused_app() { views | awk '$5 == 1 { print $10 }'; }

# Starts the resident korvani (with the given environment) and waits until it runs;
# KORVANI_PID and KORVANI_LOG name it.
start_korvani() {
    KORVANI_RUNS=$((${KORVANI_RUNS:-0} + 1))
    KORVANI_TMP=$HOME/tmp
    mkdir -p "$KORVANI_TMP"
    chown "$WL_USER:" "$KORVANI_TMP" 2>/dev/null
    start_bg "korvani-$KORVANI_RUNS" env TMPDIR="$KORVANI_TMP" "$@" "$KORVANI_BIN"
    KORVANI_PID=$BG_PID
    KORVANI_LOG=$RESULTS/korvani-$KORVANI_RUNS.log
    # Without a tray host it says so once; until then it is not listening.
    wait_for_line "$KORVANI_LOG" "no system tray" || fail "korvani did not come up: $(cat "$KORVANI_LOG")"
    # Nothing else is printed at start: only what the user can act on, in its own words.
    ! grep -qv '^korvani: ' "$KORVANI_LOG" || fail "korvani printed more than its own lines at start: $(cat "$KORVANI_LOG")"
    sleep 0.3
}

# A second start hands the request to the resident one and exits 0; then one overlay
# must cover each active output.
relaunch() {
    as_user "$KORVANI_BIN" >>"$RESULTS/relaunch.log" 2>&1 ||
        fail "$1: the second korvani exited with $?: $(cat "$RESULTS/relaunch.log")"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$1: the resident korvani is gone: $(tail -5 "$KORVANI_LOG")"
    WAIT_SECONDS=10 wait_for overlays_shown || fail "$1: not one overlay over each output after the second start:
$(views)"
}

# The pixels of the overlays painted over OUTPUT match BEFORE: frozen_pixels.py's
# check with the size label over the hole, the hint in the output's lower left
# corner, the pointer and the loupe beside it left out (loupe_test.sh in the X11 tier
# checks what the loupe shows). Rectangles in logical pixels of the output.
#   check_frozen RUN OUTPUT SCALE "HX HY HW HH"|"" "PX PY"
check_frozen() {
    local run=$1 output=$2 s=$3 hole=$4 pointer=$5 px py args=()
    read -r px py <<<"$pointer"
    screenshot "$run-after-$output" "$output"
    args+=(--skip "0,$((1080 * s - 52 * s)),$((460 * s)),$((52 * s))")
    if [ -n "$px" ]; then
        args+=(--skip "$(((px - 40) * s)),$(((py - 40) * s)),$((80 * s)),$((80 * s))")
        # 20 points right of and below the pointer, or left of and above it where it
        # would not fit on the 1920 x 1080 output; at most 152 x 239 points.
        local lx=$((px + 18)) ly=$((py + 18))
        [ $((px + 20 + 152)) -le 1920 ] || lx=$((px - 176))
        [ $((py + 20 + 239)) -le 1080 ] || ly=$((py - 264))
        args+=(--skip "$((lx * s)),$((ly * s)),$((160 * s)),$((250 * s))")
    fi
    if [ -n "$hole" ]; then
        local hx hy hw hh
        read -r hx hy hw hh <<<"$hole"
        args+=(--hole "$((hx * s)),$((hy * s)),$((hw * s)),$((hh * s))" --margin $((3 * s)))
        args+=(--skip "$(((hx - 2) * s)),$(((hy - 31) * s)),$((240 * s)),$((30 * s))")
    fi
    # Outputs named in BLENDED_OUTPUTS are checked with frozen_pixels.py's --blended.
    case " ${BLENDED_OUTPUTS:-} " in *" $output "*) args+=(--blended) ;; esac
    python3 "$pixels" "$RESULTS/$run-before-$output.png" "$RESULTS/$run-after-$output.png" "${args[@]}" \
        >"$RESULTS/$run-pixels-$output.txt" 2>&1 ||
        fail "$run: the overlay on $output does not show its frozen picture ($run-before-$output.png, $run-after-$output.png):
$(cat "$RESULTS/$run-pixels-$output.txt")"
    echo "$run $output: $(head -1 "$RESULTS/$run-pixels-$output.txt")"
}

# RUN WINDOW OUTPUT: a capture that, hovering WINDOW (on OUTPUT), shows its inside
# undimmed and both outputs dimmed elsewhere, after everything beneath the overlays
# changed; window a has the focus before, and the capture is left open. The tests
# open windows korvani-test-a and korvani-test-b.
frozen_case() {
    local run=$1 window=$2 on=$3 x y w h ox=0 output
    [ "$on" = HEADLESS-2 ] && ox=1920
    sway_cmd output '*' bg '#2d5f8a' solid_color >/dev/null
    sway_cmd '[app_id="^korvani-test-b$"] move absolute position 2300 300' >/dev/null
    read -r x y w h <<<"$(window_rect "$window")"
    sway_cmd '[app_id="^korvani-test-a$"] focus' >/dev/null
    sleep 0.5
    [ "$(focused_app)" = korvani-test-a ] || fail "$run: window a did not take the focus: $(views)"
    pointer_to 3830 1070
    screenshot "$run-before-HEADLESS-1" HEADLESS-1
    screenshot "$run-before-HEADLESS-2" HEADLESS-2
    relaunch "$run"
    views | awk -v pid="$KORVANI_PID" '$2 == pid' >"$RESULTS/$run-views.txt"
    # What lies beneath changes; the overlays must not change with it.
    sway_cmd output '*' bg '#000000' solid_color >/dev/null
    sway_cmd '[app_id="^korvani-test-b$"] move absolute position 3000 700' >/dev/null
    pointer_to $((x + w / 2)) $((y + h / 2))
    sleep 0.7
    overlays_shown || fail "$run: the overlays went away when what lies beneath changed: $(views)"
    for output in HEADLESS-1 HEADLESS-2; do
        if [ "$output" = "$on" ]; then
            check_frozen "$run" "$output" "$([ "$on" = HEADLESS-1 ] && echo 2 || echo 1)" \
                "$((x - ox)) $y $w $h" "$((x - ox + w / 2)) $((y + h / 2))"
        else
            check_frozen "$run" "$output" "$([ "$output" = HEADLESS-1 ] && echo 2 || echo 1)" "" ""
        fi
    done
}
# True once PID has ended (a child that ended but was not waited for counts).
ended() {
    ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ]
}

# The frame of NAME's window (the newest with that app id), title bar and borders
# included, as "x y w h" in layout coordinates: sway's rect leaves the title bar out,
# its deco_rect is the title bar (relative to the workspace for a floating window, to
# the parent for a tiled one, and empty without a title bar).
window_frame() {
    sway_tree | python3 -c '
import json, sys
def walk(n, parent, ws):
    if n.get("type") == "workspace":
        ws = n
    yield n, parent, ws
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c, n, ws)
found = [(n, p, w) for n, p, w in walk(json.load(sys.stdin), None, None) if n.get("app_id") == sys.argv[1]]
if found:
    n, parent, ws = found[-1]
    r, d = n["rect"], n["deco_rect"]
    origin = ws if n["type"] == "floating_con" else parent
    top = min(r["y"], origin["rect"]["y"] + d["y"]) if d["height"] else r["y"]
    print(r["x"], top, r["width"], r["y"] + r["height"] - top)
' "$1"
}

# What a capture must leave as it found it: every view that is not korvani's, one a
# line, as "app_id workspace kind fullscreen_mode focused x y w h", and the focused
# workspace last.
layout_state() {
    sway_tree | python3 -c '
import json, sys
pid = int(sys.argv[1])
lines, focused = [], None
def walk(n, ws):
    global focused
    if n.get("type") == "workspace":
        ws = n["name"]
        if n.get("focused"):
            focused = ws
    if n.get("type") in ("con", "floating_con") and n.get("pid") and n["pid"] != pid:
        r = n["rect"]
        lines.append(" ".join(str(v) for v in (n.get("app_id"), ws, n["type"], n.get("fullscreen_mode"),
                                                1 if n.get("focused") else 0, r["x"], r["y"], r["width"], r["height"])))
        if n.get("focused"):
            focused = ws
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c, ws)
walk(json.load(sys.stdin), None)
print("\n".join(sorted(lines)))
print("focused workspace", focused)
' "${KORVANI_PID:-0}"
}
