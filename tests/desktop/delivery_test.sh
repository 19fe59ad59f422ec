# shellcheck shell=bash
# What leaves the program: a window picked on the overlay, copied to the clipboard
# as PNG (Return), stored privately with its path on the clipboard (Ctrl+Shift+C),
# or saved through the save dialog (Ctrl+S), including a save that cannot be
# written. Sourced by harness.sh (monitors L and R of 1600x1080, openbox, trayer).
# shellcheck source=korvani_helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/korvani_helpers.sh"
convert=/usr/bin/convert

"$convert" -size 420x260 gradient:orange-purple "$RESULTS/picture.png"
start_bg picture /usr/bin/display -title delivered-picture -geometry +300+250 "$RESULTS/picture.png"
picture_id=$(wait_for_window delivered-picture) || fail "the test picture did not appear"
xsetroot -solid '#305030'
sleep 0.7
read -r px py pw ph <<<"$(outer_frame "$picture_id")"
frame="${pw}x${ph}+${px}+${py}"

tmp=$RESULTS/tmp
mkdir -p "$tmp"
start_korvani TMPDIR="$tmp"

# Opens a capture and clicks the picture's window on the overlay; the screen as it
# was frozen is $RESULTS/RUN-before.png and the window in it $RESULTS/RUN-window.png.
select_picture() {
    local run=$1
    xdotool mousemove $((px + pw / 2)) $((py + ph / 2))
    sleep 0.2
    screenshot "$run-before"
    "$convert" "$RESULTS/$run-before.png" -crop "$frame" +repage "$RESULTS/$run-window.png"
    relaunch "$run"
    sleep 0.3
    xdotool click 1
    sleep 0.3
    screenshot "$run-selected"
}

# The PNG has exactly the pixels of the window in the screen as frozen.
same_pixels() {  # PNG RUN
    local differing
    differing=$(compare -metric AE "$1" "$RESULTS/$2-window.png" null: 2>&1)
    [ "$differing" = 0 ] || fail "$2: $(basename "$1") is not the window's $frame of the frozen screen ($differing): $(identify "$1" 2>&1)"
}

# The dialog window of korvani named exactly NAME (xdotool's search ignores case,
# and every window of korvani is called korvani).
dialog_shown() { xwininfo -root -tree | grep -qF "\"$1\": "; }

# ---- Return, keypad Enter and Ctrl+C copy the picked window --------------------------
for copy_key in Return KP_Enter ctrl+c; do
    select_picture "copy-$copy_key"
    key "$copy_key"
    WAIT_SECONDS=5 wait_for overlays_gone || fail "copy with $copy_key: the overlays stayed"
    clip_read image/png "$RESULTS/copied-$copy_key.png" || fail "copy with $copy_key: the clipboard holds no image/png"
    [ "$(head -c 8 "$RESULTS/copied-$copy_key.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
        fail "copy with $copy_key: the clipboard's image/png is no PNG"
    same_pixels "$RESULTS/copied-$copy_key.png" "copy-$copy_key"
done
cp "$RESULTS/copied-Return.png" "$RESULTS/copied.png"

# A right click abandons the capture and leaves the clipboard alone.
select_picture right-click
xdotool click 3
WAIT_SECONDS=5 wait_for overlays_gone || fail "a right click did not end the capture"
clip_read image/png "$RESULTS/after-cancel.png" || fail "the clipboard lost its image after a cancel"
cmp -s "$RESULTS/after-cancel.png" "$RESULTS/copied-ctrl+c.png" || fail "a cancelled capture changed the clipboard"

# ---- Ctrl+Shift+C stores it privately and copies the path --------------------------
check_copy_path() {  # RUN ROOT
    local run=$1 root=$2 path
    select_picture "$run"
    key ctrl+shift+c
    WAIT_SECONDS=5 wait_for overlays_gone || fail "$run: the overlays stayed after Ctrl+Shift+C"
    clip_read text/plain "$RESULTS/$run-path.txt" || fail "$run: the clipboard holds no text"
    path=$(cat "$RESULTS/$run-path.txt")
    echo "$run: $path"
    [[ "$path" =~ ^"$root"/\.korvani-images/kv-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.png$ ]] ||
        fail "$run: the clipboard's text '$path' is not a stored image in $root/.korvani-images"
    [ "$(wc -c <"$RESULTS/$run-path.txt")" = "${#path}" ] || fail "$run: the copied path carries more than the path"
    xclip -o -selection clipboard -t TARGETS | grep -qx image/png && fail "$run: copying the path put image/png on the clipboard too"
    [ -f "$path" ] || fail "$run: the stored file $path does not exist"
    [ "$(stat -c %a "$root/.korvani-images")" = 700 ] || fail "$run: the store's folder is not private"
    # The same window rendered the same way: the very bytes of the copy.
    cmp "$path" "$RESULTS/copied.png" || fail "$run: the stored file's bytes differ from the copied PNG"
    same_pixels "$path" "$run"
}
check_copy_path copy-path "$tmp"

# A root of the user's choosing wins over the temporary folder.
stop_bg "$KORVANI_PID"
root=$RESULTS/cli-root
mkdir -p "$root"
mkdir -p "$XDG_CONFIG_HOME/Korvani"
printf '[General]\nCLIImageRoot=%s\n' "$root" >>"$XDG_CONFIG_HOME/Korvani/Korvani.conf"
start_korvani TMPDIR="$tmp"
check_copy_path copy-path-root "$root"

# A root whose name is not UTF-8 (Latin-1 here) is used as the file system has it, and
# its path goes on the clipboard byte for byte.
stop_bg "$KORVANI_PID"
latin=$RESULTS/$'caf\xe9'
mkdir -p "$latin"
printf '[General]\nCLIImageRoot=%s\n' "$latin" >"$XDG_CONFIG_HOME/Korvani/Korvani.conf"
start_korvani TMPDIR="$tmp"
check_copy_path copy-path-latin1 "$latin"

# ---- Ctrl+S where the file cannot be written ---------------------------------------
# We run as root, so mode bits would not stop the write. "locked" is a read-only bind
# mount (every write fails with EROFS); "full" is a tmpfs with one page left, so the
# write fails part way (ENOSPC) and must not leave the part behind.
locked=$RESULTS/locked full=$RESULTS/full
mkdir -p "$locked" "$full"
trap 'umount "$locked" 2>/dev/null; umount "$full" 2>/dev/null' EXIT
mount --bind -o ro "$locked" "$locked" 2>"$RESULTS/mount.log" || fail "could not bind-mount $locked read-only: $(cat "$RESULTS/mount.log")"
touch "$locked/probe" 2>/dev/null && fail "the read-only folder took a file"
mount -t tmpfs -o size=12k tmpfs "$full" 2>"$RESULTS/mount.log" || fail "could not mount a small tmpfs on $full: $(cat "$RESULTS/mount.log")"
head -c 8192 /dev/zero >"$full/filler"
[ "$(stat -c %s "$RESULTS/copied.png")" -gt 4096 ] || fail "the picture's PNG is too small to overflow $full"

select_picture save-refused
for target in "$locked/refused.png" "$full/refused.png"; do
    run=$(basename "$(dirname "$target")")
    key ctrl+s
    WAIT_SECONDS=5 wait_for dialog_shown 保存截图 || fail "$run: Ctrl+S did not open the save dialog"
    sleep 0.3
    overlays_gone || fail "$run: the overlays stayed up over the save dialog"
    screenshot "save-$run-dialog"
    key ctrl+a BackSpace
    xdotool type --delay 20 "$target"
    key Return
    WAIT_SECONDS=5 wait_for dialog_shown Korvani || fail "$run: no alert after a save that cannot be written"
    sleep 0.3
    # Look at save-locked-alert.png and save-full-alert.png: "无法完成截图" with the write error.
    screenshot "save-$run-alert"
    overlays_gone || fail "$run: the overlays are up over the alert"
    key Return
    WAIT_SECONDS=5 wait_for overlays_shown || fail "$run: the overlays did not come back after the alert"
    sleep 0.3
done
[ "$(ls -A "$full")" = filler ] || fail "the save that ran out of space left files behind: $(ls -A "$full")"
grep -q '^SaveDirectory=' "$XDG_CONFIG_HOME/Korvani/Korvani.conf" && fail "a failed save was remembered as the save folder"

# ---- Ctrl+S into a folder that can be written ------------------------------------
saved=$RESULTS/saved
mkdir -p "$saved"
key ctrl+s
WAIT_SECONDS=5 wait_for dialog_shown 保存截图 || fail "Ctrl+S did not open the save dialog again"
sleep 0.3
key ctrl+a BackSpace
xdotool type --delay 20 "$saved/shot.png"
key Return
WAIT_SECONDS=5 wait_for test -f "$saved/shot.png" || fail "the save did not write $saved/shot.png"
WAIT_SECONDS=5 wait_for overlays_gone || fail "the overlays stayed after the save"
same_pixels "$saved/shot.png" save-refused
grep -qx "SaveDirectory=file://$saved" "$XDG_CONFIG_HOME/Korvani/Korvani.conf" ||
    fail "the saved folder is not remembered: $(cat "$XDG_CONFIG_HOME/Korvani/Korvani.conf")"

# The next save dialog opens in that folder with a dated name: taking it as proposed
# writes it there.
select_picture save-again
key ctrl+s
WAIT_SECONDS=5 wait_for dialog_shown 保存截图 || fail "Ctrl+S did not open the save dialog for the next capture"
sleep 0.3
screenshot save-again-dialog
key Return
WAIT_SECONDS=5 wait_for overlays_gone || fail "the overlays stayed after the proposed save"
proposed=
for file in "$saved"/*.png; do
    [[ "$(basename "$file")" =~ ^截图\ [0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}\.[0-9]{2}\.[0-9]{2}\.png$ ]] && proposed=$file
done
[ -n "$proposed" ] || fail "the next save did not land in $saved under the proposed name: $(ls "$saved")"
same_pixels "$proposed" save-again
