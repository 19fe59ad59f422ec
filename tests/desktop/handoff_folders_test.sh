# shellcheck shell=bash
# Where starts meet when the usual folder cannot be trusted: without
# XDG_RUNTIME_DIR, the per-user folder in the temporary directory may have been
# made by someone else, be open, be a link, or hold a directory or a dangling link
# where the socket or the lock goes. Each case must be refused with one line that
# names the folder and the reason, nothing may be written into it, and the
# fallback (a folder in the cache, or an abstract socket name when that fails too)
# must still give exactly one resident. Sourced by harness.sh.
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
uid=$(id -u)
key=x11-${DISPLAY#:}

residents() { pgrep -fx "$korvani" | wc -l; }

# LABEL NAME: three more starts at once, with $environment (logs NAME-start-N), each
# hand their request to the one resident and exit 0; it opens a capture, which
# Escape ends.
later_starts() {
    local what=$1 name=$2 i pid pids=""
    for i in 1 2 3; do
        start_bg "$name-start-$i" env "${environment[@]}" "$korvani"
        pids="$pids $BG_PID"
    done
    for pid in $pids; do
        wait "$pid" || fail "$what: a later start exited with $?: $(cat "$RESULTS/$name"-start-*.log)"
    done
    [ "$(residents)" = 1 ] || fail "$what: $(residents) residents"
    WAIT_SECONDS=5 wait_for overlays_shown || fail "$what: the later starts opened no capture"
    key Escape
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$what: Escape did not end the capture"
}

# case | how the folder is spoilt | reason expected on standard error | where the socket ends up
cases="foreign|owned by another user|belongs to uid|cache
open|mode 0777|mode 0777|cache
link|a symbolic link to a folder of ours|is a symbolic link|cache
socketdir|a directory where the socket goes|is not a socket|cache
locklink|a dangling symbolic link where the lock goes|lock file is a symbolic link|cache
runtime|XDG_RUNTIME_DIR open to others, the temporary folder fine|mode 0755|tmp"

while IFS="|" read -r name what reason lands <&3; do
    tmp=$HOME/t-$name
    cache=$HOME/c-$name
    mkdir -p "$tmp" && chmod 1777 "$tmp"
    folder=$tmp/korvani-$uid
    environment=(-u XDG_RUNTIME_DIR TMPDIR="$tmp" XDG_CACHE_HOME="$cache")
    refused=$folder
    case $name in
    foreign)
        if [ "$uid" != 0 ]; then
            echo "skipped: the case '$what' needs root to make a folder of another user"
            continue
        fi
        mkdir -m 0700 "$folder" && chown nobody "$folder"
        ;;
    open) mkdir "$folder" && chmod 0777 "$folder" ;;
    link) mkdir -m 0700 "$HOME/elsewhere" && ln -s "$HOME/elsewhere" "$folder" ;;
    socketdir) mkdir -m 0700 "$folder" "$folder/korvani-$key.socket" ;;
    locklink) mkdir -m 0700 "$folder" && ln -s "$HOME/nowhere" "$folder/korvani-$key.lock" ;;
    runtime)
        mkdir -m 0755 "$HOME/runtime-open"
        environment=(XDG_RUNTIME_DIR="$HOME/runtime-open" TMPDIR="$tmp" XDG_CACHE_HOME="$cache")
        refused=$HOME/runtime-open
        ;;
    esac
    before=$(ls -lA "$refused/" 2>/dev/null; [ -d "$HOME/elsewhere" ] && ls -A "$HOME/elsewhere")

    start_korvani "${environment[@]}"
    warnings=$(grep -c "not meeting other starts" "$KORVANI_LOG")
    [ "$warnings" = 1 ] || fail "$what: $warnings lines about the folder instead of one: $(cat "$KORVANI_LOG")"
    grep -q "not meeting other starts in $refused: .*$reason" "$KORVANI_LOG" ||
        fail "$what: the line does not name $refused and why: $(cat "$KORVANI_LOG")"
    if [ "$lands" = cache ]; then expected=$cache/korvani; else expected=$folder; fi
    [ -S "$expected/korvani-$key.socket" ] || fail "$what: no socket in $expected: $(ls -la "$expected" 2>&1)"
    [ "$(stat -c %a "$expected")" = 700 ] || fail "$what: the fallback $expected is not private"
    after=$(ls -lA "$refused/" 2>/dev/null; [ -d "$HOME/elsewhere" ] && ls -A "$HOME/elsewhere")
    [ "$before" = "$after" ] || fail "$what: something was written into $refused"

    # Three more starts at once find the resident in the same fallback.
    later_starts "$what" "$name"
    stop_bg "$KORVANI_PID"
    rm -rf "$HOME/elsewhere"
done 3<<<"$cases"

# ---- no folder will do: an abstract socket name carries the uid and display --------
tmp=$HOME/t-none
cache=$HOME/c-none
mkdir -p "$tmp" "$cache" "$HOME/elsewhere" && chmod 1777 "$tmp"
mkdir "$tmp/korvani-$uid" && chmod 0777 "$tmp/korvani-$uid"
ln -s "$HOME/elsewhere" "$cache/korvani"
environment=(-u XDG_RUNTIME_DIR TMPDIR="$tmp" XDG_CACHE_HOME="$cache")
start_korvani "${environment[@]}"
[ "$(grep -c "not meeting other starts" "$KORVANI_LOG")" = 2 ] || fail "no folder: not one line per refused folder: $(cat "$KORVANI_LOG")"
grep -q "using an abstract socket name" "$KORVANI_LOG" || fail "no folder: the fallback is not named: $(cat "$KORVANI_LOG")"
grep -q "@korvani-$uid-$key\$" /proc/net/unix || fail "no abstract socket @korvani-$uid-$key is listening"
later_starts "no folder" none
[ -z "$(ls -A "$HOME/elsewhere")" ] || fail "no folder: something was written through the cache folder's link"
