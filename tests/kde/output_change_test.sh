# shellcheck shell=bash
# Outputs turned off and on during a capture on KWin, as a monitor unplugged or
# plugged in (its wl_output leaves or joins the clients' list): the capture ends with
# no overlay left and no alert, korvani keeps running, and the shortcut pressed at
# once opens a capture over the outputs there are then. With the save dialog open the
# capture ends too; the dialog runs to its end, a confirmed save is written, and no
# overlay comes back. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$HERE/korvani_helpers.sh"
[ -x "$OUTPUT_SWITCH" ] || fail "output_switch is not built in $KORVANI_BUILD (it needs plasma-wayland-protocols)"
ESCAPE_KEY=1 RETURN_KEY=28 CTRL_KEY=29 S_KEY=31  # evdev

switch() { "$OUTPUT_SWITCH" "$1" "$2" >>"$RESULTS/switch.log" 2>&1 || fail "KWin did not turn $1 $2: $(tail -1 "$RESULTS/switch.log")"; }
enabled() { "$OUTPUT_SWITCH" list | awk '$2 == "on" { print $1 }' | tr '\n' ' '; }
# The pointer in the middle of an output, and the loupe beside it, in the output's pixels.
POINTER=--skip=920,500,240,320
# X Y of the middle of OUTPUT.
middle() { "$OUTPUT_SWITCH" list | awk -v o="$1" '$1 == o { print $3 + 960, $4 + 540 }'; }

# Every output of OUTPUTS shows its picture RUN-before-OUTPUT unchanged: no overlay
# and no alert over it.
unchanged() {
    local output
    for output in "${OUTPUTS[@]}"; do
        shot "$1-after-$output" "$output" || return 1
        cmp -s "$RESULTS/$1-before-$output.ppm" "$RESULTS/$1-after-$output.ppm" || return 1
    done
}
before_shots() {
    local output
    for output in "${OUTPUTS[@]}"; do shot "$1-before-$output" "$output" || fail "no picture of $output"; done
}

saved=$HOME/saved
mkdir -p "$saved" "$XDG_CONFIG_HOME/Korvani"
printf '[General]\nSaveDirectory=file://%s\n' "$saved" >"$XDG_CONFIG_HOME/Korvani/Korvani.conf"
start_input
start_korvani outputs

# Each case: the phase of the capture when the output changes (the overlays up, or the
# save dialog open over a selection on Virtual-0); the output; what it is turned. An
# output turned on is off before the capture. The pointer is on Virtual-0.
while read -r phase output change; do
    name="$phase: $output $change"
    [ "$change" = on ] && switch "$output" off
    read -ra OUTPUTS <<<"$(enabled)"
    read -r px py <<<"$(middle Virtual-0)"
    input_cmd move "$px" "$py"
    sleep 0.3
    before_shots "$name"
    relaunch "$name"
    WAIT_SECONDS=10 wait_for all_dimmed "$name" "Virtual-0:$POINTER" ||
        fail "$name: the capture is not up: $(cat "$RESULTS/$name"-pixels-*.txt)"
    if [ "$phase" = dialog ]; then
        input_cmd move 300 300
        input_cmd press
        input_cmd move 500 450
        input_cmd move 700 600
        input_cmd release
        sleep 0.3
        input_cmd chord "$CTRL_KEY" "$S_KEY"
        sleep 1.5
    fi
    switch "$output" "$change"
    read -ra OUTPUTS <<<"$(enabled)"
    # The pictures to compare with: what each output showed before, or, for one just
    # turned on, nothing of korvani's over it once it has settled.
    if [ "$change" = on ]; then sleep 1 && shot "$name-before-$output" "$output"; fi
    if [ "$phase" = dialog ]; then
        # The dialog is still open (over the pictures compared): Return takes the
        # proposed name in the remembered folder.
        unchanged "$name" && fail "$name: the save dialog went away with the output"
        input_cmd key "$RETURN_KEY"
        WAIT_SECONDS=5 wait_for sh -c "ls '$saved'/*.png" || fail "$name: the confirmed save wrote nothing into $saved"
        file=$(ls -t "$saved"/*.png | head -1)
        size=$("$PYTHON" -c 'import struct, sys; d = open(sys.argv[1], "rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$file")
        [ "$size" = 400x300 ] || fail "$name: the saved picture is $size, not the 400x300 selected"
        rm -f "$saved"/*.png
        sleep 0.5
    fi
    WAIT_SECONDS=5 wait_for unchanged "$name" || fail "$name: an overlay or a window of korvani is still up"
    kill -0 "$KORVANI_PID" 2>/dev/null || fail "$name: korvani ended: $(tail -5 "$KORVANI_LOG")"
    # At once, over the outputs there are now.
    read -r px py <<<"$(middle "${OUTPUTS[0]}")"
    input_cmd move "$px" "$py"
    sleep 0.3
    before_shots "$name next"
    relaunch "$name: the next capture"
    WAIT_SECONDS=10 wait_for all_dimmed "$name next" "${OUTPUTS[0]}:$POINTER" ||
        fail "$name: the next capture is not one overlay over each of ${OUTPUTS[*]}: $(cat "$RESULTS/$name next"-pixels-*.txt)"
    input_cmd key "$ESCAPE_KEY"
    WAIT_SECONDS=5 wait_for unchanged "$name next" || fail "$name: Escape did not end the next capture"
    echo "$name: the capture ended${size:+, the confirmed save wrote $size}; the next covered ${OUTPUTS[*]}"
    size=
    [ "$change" = off ] && switch "$output" on
    sleep 0.5
done <<'CASES'
overlays Virtual-1 off
overlays Virtual-0 off
overlays Virtual-1 on
dialog Virtual-1 off
dialog Virtual-0 off
CASES
kill -0 "$KORVANI_PID" 2>/dev/null || fail "korvani ended"
