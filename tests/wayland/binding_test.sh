# shellcheck shell=bash
# The sway set-up that the README, korvani(1) and --help give works as they say:
# the key binding opens a capture on its first press, with no Korvani running yet
# and with the resident one started at login by the configuration line they give;
# and the next press is answered by the same resident program. Sourced by
# harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# The README's sway row: `binding` in the config | `login line` in the same file.
readme_row=$(grep -E '^ *\| sway \|' "$source_dir/README.md") || fail "the README has no row for sway"
readme_binding=$(cut -d'|' -f3 <<<"$readme_row" | grep -o '`[^`]*`' | head -1 | tr -d '`')
readme_login=$(cut -d'|' -f4 <<<"$readme_row" | grep -o '`[^`]*`' | head -1 | tr -d '`')
# The man page's sway lines, between .EX and .EE under the sway tag, \- read as -.
man_lines=$(awk '/^\.B sway/ { sway = 1 } sway && /^\.EX/ { on = 1; next } on && /^\.EE/ { exit } on' \
    "$source_dir/data/korvani.1.in" | sed 's/\\-/-/g')
man_binding=$(grep '^bindsym' <<<"$man_lines")
man_login=$(grep '^exec' <<<"$man_lines")
[ -n "$readme_binding" ] && [ "$readme_binding" = "$man_binding" ] ||
    fail "the README's sway binding \"$readme_binding\" and the man page's \"$man_binding\" differ"
# --help names the same command.
help_command=$(as_user "$KORVANI_BIN" --help | tr '\n' ' ' | grep -o 'On Wayland, bind a shortcut to "[^"]*"' | cut -d'"' -f2)
[ "$help_command" = "${readme_binding#* exec }" ] ||
    fail "--help binds \"$help_command\", the README's binding runs \"${readme_binding#* exec }\""
echo "documented: $readme_binding; at login: ${readme_login:-(nothing)}"

# The documented lines, with the program the user would have on PATH.
binding=${readme_binding//korvani/$KORVANI_BIN}
login=${readme_login//korvani/$KORVANI_BIN}
read -r _ combination _ <<<"$binding"
sway_cmd "$binding" >/dev/null || fail "sway refused the documented binding: $binding"
press_shortcut() { key -M ctrl -M shift a -m shift -m ctrl; }

# The korvani processes of this session (sway starts them, not the test).
session_korvani() {
    local pid
    for pid in $(pgrep -x korvani); do
        grep -qz "^SWAYSOCK=$SWAYSOCK\$" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
    done
}
korvani_runs() { [ -n "$(session_korvani)" ]; }
# An overlay over each output, shown by PID; a view of korvani's at all; none.
shown_by() { KORVANI_PID=$1 overlays_shown; }
any_shown() { views | awk -v id="$app_id" '$10 == id' | grep -q .; }
none_shown() { ! any_shown; }

# Each case: name, what runs before the first press (nothing, or the login line).
while read -r run before; do
    [ -z "$(session_korvani)" ] || fail "$run: a korvani still runs: $(session_korvani)"
    if [ "$before" = login ]; then
        [ -n "$readme_login" ] && [ "$readme_login" = "$man_login" ] ||
            fail "the README's sway login line \"$readme_login\" and the man page's \"$man_login\" differ"
        sway_cmd "$login" >/dev/null || fail "$run: sway refused the documented login line: $login"
        WAIT_SECONDS=10 wait_for korvani_runs || fail "$run: the login line started no korvani"
        resident=$(session_korvani)
        sleep 1  # up and listening
    fi
    press_shortcut
    WAIT_SECONDS=10 wait_for any_shown
    pid=$(views | awk -v id="$app_id" '$10 == id { print $2; exit }')
    [ -n "$pid" ] || fail "$run: the first press of $combination opened no capture"
    echo "$pid" >>"$PID_FILE"
    [ "$before" != login ] || [ "$pid" = "$resident" ] ||
        fail "$run: the capture is not the resident's ($pid, not $resident)"
    WAIT_SECONDS=10 wait_for shown_by "$pid" || fail "$run: not one overlay over each output after the first press: $(views)"
    key -k Escape
    WAIT_SECONDS=5 wait_for none_shown || fail "$run: Escape did not end the capture"
    # The next press: the same resident opens the capture.
    sleep 0.5
    press_shortcut
    WAIT_SECONDS=10 wait_for shown_by "$pid" || fail "$run: the second press was not answered by the resident $pid: $(views)"
    [ "$(session_korvani)" = "$pid" ] || fail "$run: more than the resident runs: $(session_korvani)"
    key -k Escape
    WAIT_SECONDS=5 wait_for none_shown || fail "$run: Escape did not end the second capture"
    echo "$run: the first press opened a capture (korvani $pid), the second too"
    stop_bg "$pid"
    WAIT_SECONDS=5 wait_for sh -c "! kill -0 $pid 2>/dev/null" || fail "$run: korvani $pid did not end"
done <<'CASES'
none-running nothing
started-at-login login
CASES
