# shellcheck shell=bash
# The program's command line: --help, --version and bad options answer at once and
# start nothing, whether or not korvani runs; a second start and --capture hand a
# capture to the running korvani; --capture with none running starts the resident
# program and opens a capture at once. Sourced by harness.sh (monitors L and R of
# 1600x1080, openbox, trayer). KORVANI_PROGRAM may name an installed korvani.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
xsetroot -solid '#506070'

our_windows() { xwininfo -root -children | grep -F '("korvani" "org.korvani.Korvani")'; }

# LABEL EXPECTED-STATUS ARGS...: runs korvani ARGS, which must end within 10 s with
# EXPECTED-STATUS; its output is in $RESULTS/LABEL.out and .err.
answers() {
    local label=$1 expected=$2 status
    shift 2
    timeout 10 "$korvani" "$@" >"$RESULTS/$label.out" 2>"$RESULTS/$label.err"
    status=$?
    [ "$status" = "$expected" ] || fail "$label: korvani $* exited with $status, not $expected:
$(cat "$RESULTS/$label.out" "$RESULTS/$label.err")"
}

# The answers that need no desktop, with CONTEXT in the failure messages.
check_answers() {
    local context=$1
    answers "$context-help" 0 --help
    grep -q '^Usage: korvani' "$RESULTS/$context-help.out" || fail "$context: --help printed no usage"
    [ -s "$RESULTS/$context-help.err" ] && fail "$context: --help wrote to stderr: $(cat "$RESULTS/$context-help.err")"
    answers "$context-version" 0 --version
    grep -qx 'korvani [0-9][0-9.]*' "$RESULTS/$context-version.out" ||
        fail "$context: --version printed: $(cat "$RESULTS/$context-version.out")"
    for bad in --bogus -x extra --autostart "--autostart maybe"; do
        # shellcheck disable=SC2086
        answers "$context-bad" 2 $bad
        [ -s "$RESULTS/$context-bad.out" ] && fail "$context: korvani $bad wrote to stdout"
        [ "$(wc -l <"$RESULTS/$context-bad.err")" = 1 ] ||
            fail "$context: korvani $bad did not say what is wrong in one line: $(cat "$RESULTS/$context-bad.err")"
    done
}

# ---- nothing running: the answers start nothing --------------------------------
check_answers idle
sleep 0.5
[ -z "$(our_windows)" ] || fail "an answer left a korvani window behind:
$(our_windows)"
[ -z "$(tray_icon)" ] || fail "an answer put an icon in the tray"

# ---- the resident program: answers leave it alone, --capture asks it -----------
start_korvani
check_answers resident
sleep 0.5
overlays_gone || fail "an answer opened a capture in the running korvani"
kill -0 "$KORVANI_PID" 2>/dev/null || fail "the answers ended the running korvani"

relaunch "a plain second start"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture of the second start"

answers capture-handed-off 0 --capture
WAIT_SECONDS=10 wait_for overlays_shown || fail "korvani --capture did not open a capture in the running korvani"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture of --capture"
stop_bg "$KORVANI_PID"
WAIT_SECONDS=5 wait_for sh -c '[ -z "$(xwininfo -root -children | grep -F "(\"korvani\" \"org.korvani.Korvani\")")" ]' ||
    fail "the windows of the ended korvani stayed"

# ---- --capture with none running: starts the resident one and captures at once --
start_bg korvani-capture "$korvani" --capture
capture_pid=$BG_PID
WAIT_SECONDS=10 wait_for overlays_shown || fail "korvani --capture with none running opened no capture: $(cat "$RESULTS/korvani-capture.log")"
[ -n "$(tray_icon)" ] || fail "korvani --capture with none running has no tray icon"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the first capture of korvani --capture"
sleep 0.3
kill -0 "$capture_pid" 2>/dev/null || fail "korvani --capture ended after its capture instead of staying in the tray"
KORVANI_PID=$capture_pid
relaunch "a second start after korvani --capture"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture after korvani --capture"

# ---- the program without its desktop module: the launcher alone ------------------
# It answers the command line and hands a start to the running korvani without
# loading the module (nor Qt); only becoming the resident needs it, and then it
# says in one line what is missing.
mkdir -p "$RESULTS/lone"
cp "$korvani" "$RESULTS/lone/korvani"
full=$korvani
korvani=$RESULTS/lone/korvani
check_answers lone
answers lone-handed-off 0
WAIT_SECONDS=10 wait_for overlays_shown || fail "a start of the program without its module did not hand a capture over"
key Escape
WAIT_SECONDS=5 wait_for overlays_gone || fail "Escape did not end the capture handed over without the module"
stop_bg "$KORVANI_PID"
answers lone-resident 1
[ "$(wc -l <"$RESULTS/lone-resident.err")" = 1 ] && grep -q "desktop module" "$RESULTS/lone-resident.err" ||
    fail "without its module and with none running, korvani did not say in one line what is missing: $(cat "$RESULTS/lone-resident.err")"
[ -z "$(our_windows)" ] || fail "the start without its module left a window"
korvani=$full
