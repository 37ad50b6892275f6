#!/usr/bin/env bash
# A paste in the editor takes its turn among the screenshot's requests when
# its key is pressed, before the clipboard's owner is waited on. Against an
# owner that answers every request 500 ms late, Ctrl+V and, 0.1 s later, the
# full-screen shortcut: the new capture holds no pasted object, neither the
# owner's picture nor, when the owner offers only text, Kadrix's own objects
# copied before. The paste lands on the screenshot it was asked on before the
# capture replaces it, or is dropped. Each paste is first seen to land when
# nothing races it.
#
# The commands asked after a paste act once it has landed: against an owner
# that offers a picture at once and hands its bytes over only once Ctrl+V
# and Ctrl+S have been sent, the saved file holds the pasted picture; Escape
# during a paste of Kadrix's own objects copies the screenshot with them
# pasted. A paste whose clipboard another program took meanwhile is dropped,
# and the log says so.
#
# Kadrix's own objects stand in only for a clipboard known to hold no
# picture: against an owner offering a picture that answers two seconds
# late, Ctrl+V pastes nothing, not the rectangle copied before, and the log
# says so. Objects whose clipboard Escape replaced during the wait are
# dropped as a picture is: the screenshot shown again holds none.
#
# A copy waiting behind a paste whose owner gives up while an area
# capture's selection is up acts once the selection has returned; the
# capture then lands and a file opened after it shows: nothing waits on a
# turn that ended during the selection. The tray menu's Quit asked while a
# Ctrl+S waits behind a paste ends Kadrix once the save has acted: the file
# holds the pasted picture, and the log does not call the Quit dropped.
#
# A window kept above the others covers the screen while the keys are
# pressed, so the capture is of that window alone: what the editor shows
# under it cannot come into the capture's pixels.
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
sys_begin
sys_tray
xsetroot -solid '#3366cc'
# A mark in the first screenshot: a copy of it pasted onto it shows the mark shifted.
sys_solid_window Mark 300 300 200 200 '#ffff00'

owner=""
end_owner() {
  sys_end "$owner"
  owner=""
}
cover=""
end_cover() {
  sys_end "$cover"
  cover=""
}
on_exit end_owner
on_exit end_cover
# The test client owns the clipboard with KIND WHAT (png FILE, text WORDS),
# offered as TYPE, answering every request LATE ms late (500 unless set).
own() {
  end_owner
  "$SYS_BIN/kadrix-testclient" late "${LATE:-500}" "$1" "$2" >>"$SYS_TMP/owner.log" 2>&1 &
  owner=$!
  sys_wait_for --timeout 20 bash -c "xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -qx '$3'" \
    || fail "the test client offers no $3"
}
editor_window() { xdotool search --onlyvisible --name '^Kadrix$' | head -1; }
# The screen covered by a window kept above the others, the editor under it
# holding the keyboard.
cover_up() {
  "$SYS_BIN/kadrix-testclient" ontop Cover 0 0 1920 1080 '#00aa00' &
  cover=$!
  sys_wait_window '^Cover$' 5 || fail "the covering window did not show"
  sys_focus "$(editor_window)" "the editor under the covering window"
}
# How many pixels of the editor's window show COLOUR (give or take FUZZ),
# once the covering window is gone.
shown() {
  sys_geom "$(editor_window)"
  sys_snap "$3"
  convert "$SYS_TMP/shot.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -fuzz "$2" -fill black +opaque "$1" \
    -fill white -opaque "$1" -format '%[fx:int(mean*w*h+0.5)]' info:
}
# Whether more than MIN pixels of COLOUR (give or take FUZZ) come to show
# within ten seconds: a paste on a busy machine may take that long.
comes() {
  local i
  for i in $(seq 1 10); do
    [ "$(shown "$1" "$2" "$4")" -gt "$3" ] && return 0
  done
  return 1
}
# Where the mark shows in the editor's window: its box's left and top.
mark_at() {
  sys_geom "$(editor_window)"
  sys_snap "$1"
  convert "$SYS_TMP/shot.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -fuzz 10% -fill black +opaque '#ffff00' \
    -fill white -opaque '#ffff00' -trim -format '%X %Y' info:
}
cover_down() {
  end_cover
  sys_wait_for --timeout 5 bash -c "! xdotool search --onlyvisible --name '^Cover\$'" || fail "the cover stayed"
}
# Ctrl+V and, 0.1 s later, the full-screen shortcut; the paste is given time
# to end (the list of types and the picture each half a second late).
paste_then_capture() {
  cover_up
  sys_key ctrl+v
  sys_sleep 0.1
  sys_key ctrl+shift+1
  sys_sleep 3
  cover_down
  [ "$(shown '#00aa00' 5% "$1-green")" -gt 100000 ] || fail "the full-screen capture of the cover is not in the editor"
}

sys_start '"areaCaptureMode": "editor"'
sys_link 'kadrix://grab/fullscreen?then=edit'
sys_wait_editor 15

convert -size 120x80 'xc:#ff00ff' "$SYS_TMP/offered.png"
[ "$(shown '#ffff00' 10% marked)" -gt 1000 ] || fail "the mark is not in the first screenshot"

# The owner's picture: pasted when nothing races it.
own png "$SYS_TMP/offered.png" image/png
cover_up
sys_key ctrl+v
sys_sleep 2
cover_down
comes '#ff00ff' 10% 1000 alone || fail "Ctrl+V pasted nothing from an owner that answers 500 ms late"
# Then raced by a capture.
paste_then_capture picture
magenta=$(shown '#ff00ff' 10% raced)
[ "$magenta" -eq 0 ] || fail "the owner's picture pasted before the capture was put on the capture ($magenta pixels)"

# Kadrix's own object, copied; then an owner offering only text takes the
# clipboard. The red of the objects shown on the plain capture (the tool
# bar's colour) is the base.
base=$(shown '#F44723' 25% base)
sys_geom "$(editor_window)"
x1=$((X + WIDTH / 4)) y1=$((Y + HEIGHT / 3)) x2=$((X + WIDTH / 2)) y2=$((Y + HEIGHT * 2 / 3))
sys_key r
sys_sleep 0.3
sys_drag "$x1" "$y1" "$x2" "$y2"
sys_key Escape
sys_sleep 0.3
sys_click "$x1" $(((y1 + y2) / 2))
sys_sleep 0.3
sys_key ctrl+c
sys_wait_for --timeout 5 bash -c '[ "$(xclip -selection clipboard -o 2>/dev/null)" = "Kadrix Rectangle" ]' \
  || fail "Ctrl+C on the rectangle did not copy it"
drawn=$(shown '#F44723' 25% drawn)
[ "$drawn" -gt $((base + 200)) ] || fail "the rectangle drawn does not show ($drawn red pixels, $base before)"
own text 'no picture here' text/plain
cover_up
sys_key ctrl+v
sys_sleep 2
cover_down
comes '#F44723' 25% $((drawn + 100)) copied \
  || fail "Ctrl+V pasted no copy of the rectangle ($(shown '#F44723' 25% copied) red pixels, $drawn before)"
# Then raced by a capture.
paste_then_capture objects
red=$(shown '#F44723' 25% objects-raced)
[ "$red" -le $((base + 50)) ] || fail "the rectangle pasted before the capture was put on the capture ($red red pixels, $base without)"

# A picture offered by an owner two seconds late: not answered with the
# rectangle copied before. The log's word is the sign the paste has ended.
LATE=2000 own png "$SYS_TMP/offered.png" image/png
sys_focus "$(editor_window)" "the editor"
sys_key ctrl+v
said=0
sys_wait_for --timeout 30 sys_log_has "kadrix: nothing was pasted. The program holding the clipboard did not say" \
  || said=$?
red=$(shown '#F44723' 25% late-owner)
[ "$red" -le $((base + 50)) ] \
  || fail "Ctrl+V answered a picture offered two seconds late with the rectangle copied before ($red red pixels, $base without)"
[ "$said" -eq 0 ] || fail "the log does not say why Ctrl+V pasted nothing from an owner two seconds late"

mark="$SYS_TMP/keys-sent"
owner_marked() {
  end_owner
  rm -f "$mark"
  "$SYS_BIN/kadrix-testclient" marked "$mark" "$@" >>"$SYS_TMP/owner.log" 2>&1 &
  owner=$!
  sys_wait_for --timeout 20 bash -c "xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q ." \
    || fail "the test client owns no clipboard"
}
# A picture whose owner hands it over once another program has taken the
# clipboard: dropped, never put on the screenshot, and the log says why.
owner_marked png "$SYS_TMP/offered.png"
sys_focus "$(editor_window)" "the editor"
sys_key ctrl+v
sys_clip_set_text 'taken by another program'
touch "$mark"
said=0
sys_wait_for --timeout 40 sys_log_has "kadrix: nothing was pasted. Another program took the clipboard while it was being read." \
  || said=$?
magenta=$(shown '#ff00ff' 10% taken)
[ "$magenta" -eq 0 ] || fail "the picture was pasted after another program took the clipboard it waited on ($magenta pixels)"
[ "$said" -eq 0 ] || fail "the log does not say why the paste whose clipboard another program took was dropped"

# Escape during a paste of the objects: they land, and Escape's copy holds them.
owner_marked text 'no picture here'
sys_focus "$(editor_window)" "the editor"
dropped_before=$(grep -c 'kadrix: nothing was pasted' "$SYS_TMP/kadrix.log" || true)
sys_key ctrl+v Escape
touch "$mark"
sys_wait_for --timeout 30 bash -c "xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -qx image/png" \
  || fail "Escape during the paste copied nothing"
[ "$(grep -c 'kadrix: nothing was pasted' "$SYS_TMP/kadrix.log" || true)" -eq "$dropped_before" ] \
  || fail "the paste Escape came during was dropped: $(grep 'nothing was pasted' "$SYS_TMP/kadrix.log" | tail -1)"
xclip -selection clipboard -o -t image/png >"$SYS_TMP/escaped.png"
copied_red=$(convert "$SYS_TMP/escaped.png" -alpha off -fuzz 25% -fill black +opaque '#F44723' -fill white \
  -opaque '#F44723' -format '%[fx:int(mean*w*h+0.5)]' info:)
[ "$copied_red" -gt 100 ] || fail "Escape's copy during the paste lacks the pasted rectangle ($copied_red red pixels)"
sys_link 'kadrix://show'
sys_wait_editor 10
red=$(shown '#F44723' 25% escaped)
[ "$red" -gt $((base + 50)) ] || fail "the rectangle Escape came during was not pasted ($red red pixels, $base without)"

# The first save asks for the folder: the quick saves below go there.
saves="$SYS_TMP/saves"
mkdir -p "$saves"
sys_key ctrl+s
sys_first_save_into "$saves"
rm -f "$saves"/SCR-*
sys_link 'kadrix://show'
sys_wait_editor 10

# The owner hands its picture over once Ctrl+V and Ctrl+S have been sent: the
# save waits for the paste, and the file holds the pasted picture.
owner_marked png "$SYS_TMP/offered.png"
sys_focus "$(editor_window)" "the editor"
sys_key ctrl+v ctrl+s
touch "$mark"
sys_wait_for --timeout 40 bash -c "ls '$saves'/SCR-* >/dev/null 2>&1" || fail "Ctrl+S after Ctrl+V saved nothing"
sys_sleep 1
saved=$(ls "$saves"/SCR-* | head -1)
pasted=$(convert "$saved" -alpha off -fuzz 10% -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' \
  -format '%[fx:int(mean*w*h+0.5)]' info:)
[ "$pasted" -gt 5000 ] || fail "the file Ctrl+S saved after Ctrl+V lacks the pasted picture ($pasted of its pixels)"

# Ctrl+V, Ctrl+C behind it, then an area capture: the owner's clipboard is
# taken by another program while the selection is up, so the paste ends
# inside the selection's wait. After the drag the copy acts, the capture
# lands, and a file opened later shows.
sys_link 'kadrix://show'
sys_wait_editor 10
owner_marked png "$SYS_TMP/offered.png"
sys_focus "$(editor_window)" "the editor"
taken="Another program took the clipboard while it was being read."
taken_before=$(grep -cF "$taken" "$SYS_TMP/kadrix.log" || true)
sys_key ctrl+v ctrl+c
sys_key ctrl+shift+2
sys_wait_for --timeout 10 xdotool search --onlyvisible --name '^kadrix-screencapture$' \
  || fail "Ctrl+Shift+2 started no screenshot tool"
sys_clip_set_text 'taken during the selection'
touch "$mark"
sys_wait_for --timeout 40 bash -c "[ \$(grep -cF '$taken' '$SYS_TMP/kadrix.log') -gt $taken_before ]" \
  || fail "the paste did not end while the selection was up"
xdotool search --onlyvisible --name '^kadrix-screencapture$' >/dev/null || fail "the selection went before the paste ended"
sys_drag 700 300 1000 500
sys_wait_for --timeout 20 bash -c "xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -qx image/png" \
  || fail "the copy asked behind a paste that ended during the selection never acted"
convert -size 300x200 'xc:#00ffff' "$SYS_TMP/later.png"
sys_link "$SYS_TMP/later.png"
comes '#00ffff' 5% 20000 later-open || fail "a file opened after the capture never showed: the turns stalled"

# Ctrl+V from an owner that holds its bytes, Ctrl+S, then Quit from the tray
# menu: Kadrix ends once the save has acted, and the file holds the paste.
# A capture first: an opened file's Ctrl+S asks where to save it.
sys_link 'kadrix://grab/fullscreen?then=edit'
comes '#3366cc' 5% 20000 recaptured || fail "the full-screen capture did not replace the opened file"
rm -f "$saves"/SCR-*
owner_marked png "$SYS_TMP/offered.png"
sys_focus "$(editor_window)" "the editor"
sys_key ctrl+v ctrl+s
sys_click_tray_icon
sys_key Up Return
sys_sleep 0.5
sys_running "$SYS_APP_PID" || fail "the tray menu's Quit ended Kadrix before the save asked before it"
touch "$mark"
sys_wait_for --timeout 40 bash -c "! kill -0 $SYS_APP_PID 2>/dev/null || grep -q '^Z' <<<\"\$(ps -o stat= -p $SYS_APP_PID)\"" \
  || fail "the tray menu's Quit never ended Kadrix after the save"
saved=$(ls "$saves"/SCR-* 2>/dev/null | head -1)
[ -n "$saved" ] || fail "the save asked before the tray menu's Quit saved nothing"
pasted=$(convert "$saved" -alpha off -fuzz 10% -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' \
  -format '%[fx:int(mean*w*h+0.5)]' info:)
[ "$pasted" -gt 5000 ] || fail "the file saved before the tray menu's Quit lacks the pasted picture ($pasted of its pixels)"
# The Quit is what ended Kadrix: it was not dropped.
! grep -F 'Quit: dropped' "$SYS_TMP/kadrix.log" || fail "the tray menu's Quit that ended Kadrix was logged as dropped"
sys_reap_app
end_owner
echo "a paste raced by a capture lands on the screenshot it was asked on, or is dropped; a save and Escape asked during a paste act once it has landed; a turn that ends during the selection holds nothing; Quit waits for a save asked before it"
