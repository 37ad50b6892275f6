#!/usr/bin/env bash
# A folder's worth of files (350,000 places, 14 MB of list) dragged from
# another program over the editor's canvas, the list handed over in pieces as
# a program sends what is too long for one request: kadrix asks for no more
# of it than the head it reads (64 KB, and the one piece already asked for
# past it), a settings link handed over during the drag is answered about as
# fast as during a drag of one place, side by side, and the drop adds the
# first picture it names. A file dragged the usual way still drops.
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
sys_begin
sys_tray
convert -size 400x300 xc:'#c03030' "$SYS_TMP/red.png"
# The pictures the drops add.
for picture in blue:2040e0 green:20a040 yellow:e0c020; do
  convert -size 120x90 xc:"#${picture#*:}" "$SYS_TMP/${picture%:*}.png"
done
# The list's head and the pieces it goes over in (kListPiece in the drag source).
readonly head_bytes=65536 piece_bytes=8192

sys_start
"$SYS_BIN/kadrix" "$SYS_TMP/red.png" >/dev/null 2>&1 &
sys_wait_editor 15
editor=$(xdotool getactivewindow)
# Out of the drag source's way.
xdotool windowmove "$editor" 200 0
sys_sleep 1
sys_geom "$editor"
# The middle of the picture, on the canvas.
x=$((X + WIDTH / 2)) y=$((Y + HEIGHT / 2))

# Whether a picture of colour $1 shows: most of its 120 × 90 pixels, or of
# its 60 × 45 once the editor has zoomed out to fit the canvas it grew.
shown() {
  sys_screenshot "$SYS_TMP/shot.png"
  [ "$(sys_count_colour "$SYS_TMP/shot.png" "$1")" -gt 2000 ]
}

# A list of $1 places, the picture $2 first, dragged over the canvas by
# another program: once kadrix has asked for it, a settings link goes round
# (handed, shown); then the drop. Sets served (bytes of the list handed over)
# and dropped (what kadrix answered to the drop: "copy" or "none").
list_dragged() {
  local count=$1 first=$2 source
  [ -x "$SYS_BIN/kadrix-dragsource" ] || fail "kadrix-dragsource is not built"
  rm -f "$SYS_TMP/release"
  "$SYS_BIN/kadrix-dragsource" --list "$count" "$first" "$x" "$y" "$SYS_TMP/release" >"$SYS_TMP/list.log" 2>&1 &
  source=$!
  sys_wait_for --timeout 10 grep -q '^asked' "$SYS_TMP/list.log" || fail "kadrix did not ask for the list of $count"
  sys_settings_round "a drag of $count places"
  touch "$SYS_TMP/release"
  sys_wait_for --timeout 20 grep -q '^served' "$SYS_TMP/list.log" ||
    fail "the drag of $count places did not end: $(tr '\n' ' ' <"$SYS_TMP/list.log")"
  wait "$source" || fail "the drag source of $count places failed: $(tr '\n' ' ' <"$SYS_TMP/list.log")"
  served=$(sed -n 's/^served //p' "$SYS_TMP/list.log")
  dropped=$(sed -n 's/^drag //p' "$SYS_TMP/list.log")
  echo "a list of $count: $(tr '\n' ' ' <"$SYS_TMP/list.log"); the link handed over in $handed ms, shown $shown ms later"
}

list_dragged 1 "$SYS_TMP/blue.png"
handed_ref=$handed shown_ref=$shown
expect_eq "$dropped" copy "the drop of a list of one"
sys_wait_for --timeout 10 shown '#2040E0' || fail "the dropped list of one did not add its picture"

list_dragged 350000 "$SYS_TMP/green.png"
[ "$served" -le $((head_bytes + piece_bytes)) ] ||
  fail "kadrix was handed $served bytes of the list of 350,000, more than its $head_bytes bytes' head and a piece"
sys_within "$handed" "$handed_ref" 8 "the settings link handed over during the drag of 350,000 places"
sys_within "$shown" "$shown_ref" 10 "the settings window shown during the drag of 350,000 places"
expect_eq "$dropped" copy "the drop of a list of 350,000"
sys_wait_for --timeout 10 shown '#20A040' || fail "the dropped list of 350,000 did not add its first picture"

sys_drag_files_to action "$x" "$y" "$SYS_TMP/yellow.png"
expect_eq "$action" copy "the drop of one file dragged the usual way"
sys_wait_for --timeout 10 shown '#E0C020' || fail "the file dragged the usual way was not added"
echo "a long dragged list is read by its head ($served bytes handed over); links are answered meanwhile"
