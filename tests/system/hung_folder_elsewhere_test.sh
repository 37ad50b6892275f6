#!/usr/bin/env bash
# A folder that does not answer (the kernel holds its opens, as a network
# folder whose server stopped does) holds up only what lies on its own file
# system. With four opens held there, a file on another file system named
# after them shows, and an area capture is copied, each within a second of
# the same done with nothing held; the opens held are given up without a
# word once the later picture has landed. Five files named in a row on the
# held folder and one elsewhere after them: that one shows within a second.
# Four named through a link into the held folder hold its opens, not those of
# the folder the link lies in: a file beside the link shows. Four held on the
# file system of Kadrix's own temporary folder take no turn of Kadrix's own
# reads there: an area capture is copied.
#
# No request waits inside another's wait. A file whose folder answers after a
# few seconds, named before one on the held folder, shows once its folder
# answers, long before the held one's bound; a capture during whose selection
# a held file is named is copied, and a file named after a held one and a link
# of another kind shows, each within a second of the same with nothing held;
# with Kadrix's own read of its capture file held, a settings link is
# answered about as soon as with nothing waiting.
# The held folder is a file system of the test's own: a tmpfs in a mount
# namespace of the test's own, gone with it.
source "$(dirname "$0")/harness.sh"
sys_own_mount_namespace "$@"
sys_begin
sys_tray
sys_need_own_mounts
sys_notify_server

held="$SYS_TMP/net"
mkdir -p "$held"
mount -t tmpfs -o size=8m kadrix-test "$held" || { echo "SKIP: no tmpfs could be mounted"; exit 0; }
on_exit "umount -l '$held' 2>/dev/null || true"
for i in 1 2 3 4 5; do convert -size 300x200 xc:'#3366cc' "$held/picture$i.png"; done
convert -size 900x600 xc:'#33cc66' "$SYS_TMP/green.png"
convert -size 900x600 xc:'#cc3366' "$SYS_TMP/red.png"
convert -size 900x600 xc:'#cccc33' "$SYS_TMP/yellow.png"

hold() { sys_hold_opens "$held" '^picture'; }
release() { sys_release_opens; }
on_exit release
opens_held() { [ "$(grep -c '^held picture' "$SYS_TMP/held")" -ge "$1" ]; }

shows() {
  sys_screenshot "$SYS_TMP/shot.png"
  [ "$(sys_count_colour "$SYS_TMP/shot.png" "$1")" -gt 20000 ]
}
# The helpers below set their result into the variable NAME rather than
# print it: run inside a command substitution, their fail would end only
# that subshell. Given REF_MS, the time of the same with nothing held, they
# wait no longer than in_time allows against it (a little more, as their
# wait counts the machine's slowness as it goes): a picture that has not
# come by then has failed, and the test says so then, not when a hang's
# bound has passed.
# How long to wait, in a quiet machine's seconds: a hang's bound, or past
# what in_time allows against REF_MS.
wait_seconds() {
  if [ "$1" = - ]; then echo 40; else echo $(((2 * $1 + 999) / 1000 + 2)); fi
}
# Milliseconds from handing FILE over until it shows (COLOUR), into NAME.
#   open_ms NAME REF_MS|- FILE COLOUR
open_ms() {
  local start
  start=$(date +%s%N)
  sys_link "$3"
  sys_wait_for --timeout "$(wait_seconds "$2")" shows "$4" || fail "$3 did not show"
  printf -v "$1" '%s' "$(sys_ms_since "$start")"
}
# Milliseconds from the end of an area selection until its picture is on
# the clipboard, into NAME; the command DURING runs while the selection shows.
#   capture_ms NAME REF_MS|- WHAT [DURING]
capture_ms() {
  local start
  sys_clip_clear
  sys_key ctrl+shift+2
  sys_wait_for --timeout 10 xdotool search --onlyvisible --name '^kadrix-screencapture$' \
    || fail "Ctrl+Shift+2 started no screenshot tool ($3)"
  sys_sleep 0.5
  ${4:-true}
  start=$(date +%s%N)
  sys_drag 20 20 220 170
  sys_wait_for --timeout "$(wait_seconds "$2")" bash -c "xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -qx image/png" \
    || fail "the area capture was not copied ($3)"
  printf -v "$1" '%s' "$(sys_ms_since "$start")"
}
# Each of the held folder's first N pictures named in a row.
name_held() {
  for i in $(seq 1 "$1"); do
    sys_link "$held/picture$i.png"
    sys_sleep 0.3
  done
}
# Within a second (as slow as the machine is now) of the same with nothing
# held, and twice that for a moment of the machine's.
in_time() {
  [ "$1" -le $((2 * $2 + $(sys_seconds 1) * 1000)) ] || fail "$3 took $1 ms, $2 ms with nothing held"
}

sys_start '"notificationType": "system", "afterGrabCopy": true, "afterGrabShow": false'
open_ms ref_open - "$SYS_TMP/green.png" '#33CC66'
capture_ms ref_capture - "nothing held"

# 1. Four opens held on the folder's file system, then a file elsewhere and a capture.
hold
name_held 4
sys_wait_for --timeout 20 opens_held 4 || fail "the files on the held folder were not opened side by side: $(cat "$SYS_TMP/held")"
open_ms red_ms "$ref_open" "$SYS_TMP/red.png" '#CC3366'
in_time "$red_ms" "$ref_open" "a file elsewhere with four opens held"
capture_ms held_capture "$ref_capture" "four opens held"
in_time "$held_capture" "$ref_capture" "an area capture with four opens held"
sys_wait_for --timeout 10 bash -c "[ \$(grep -c 'given up, a later picture replaced it' '$SYS_TMP/kadrix.log') -ge 4 ]" \
  || fail "the opens behind the later picture were not given up: $(grep -F 'Open image' "$SYS_TMP/kadrix.log")"
grep -qF "Can't open image" "$SYS_NOTICES" && fail "an open given up was told: $(cat "$SYS_NOTICES")"
release
sys_wait_for --timeout 10 bash -c "! ls -l /proc/$SYS_APP_PID/fd 2>/dev/null | grep -qF '$held/'" \
  || fail "kadrix holds a late-opened file: $(ls -l "/proc/$SYS_APP_PID/fd" | grep -F "$held")"

# 2. Five files named in a row on the held folder, and one elsewhere after them.
hold
name_held 5
sys_wait_for --timeout 20 opens_held 4 || fail "the five files were not opened side by side: $(cat "$SYS_TMP/held")"
open_ms yellow_ms "$ref_open" "$SYS_TMP/yellow.png" '#CCCC33'
in_time "$yellow_ms" "$ref_open" "a file elsewhere named after five on the held folder"
release
sys_sleep 1
shows '#CCCC33' || fail "a file named earlier replaced the last one"

# 3. A file whose folder answers after four seconds, then one on the held
# folder: the first shows once its folder answers, not at the held one's bound.
hold
mkdir -p "$held/slow"
convert -size 900x600 xc:'#6633cc' "$held/slow/late.png"
sys_start_helper "$SYS_TMP/held-slow" hold_opens.py "$held/slow" '^late' "$SYS_TMP/held-slow" 4
on_exit "kill $SYS_HELPER_PID 2>/dev/null || true"
start=$(date +%s%N)
sys_link "$held/slow/late.png"
sys_wait_for --timeout 10 grep -q '^held late' "$SYS_TMP/held-slow" || fail "the slow folder's file was not opened"
sys_link "$held/picture1.png"
sys_wait_for --timeout 40 shows '#6633CC' || fail "a file whose folder answered never showed behind a held one"
answered_ms=$(sys_ms_since "$start")
[ "$answered_ms" -lt $((4000 + $(sys_seconds 6) * 1000)) ] && [ "$answered_ms" -lt 20000 ] \
  || fail "a file whose folder answered after 4 s showed after $answered_ms ms, behind a later held open"
release

# 4. A file on the held folder, a link of another kind, then a file elsewhere.
sys_link "$SYS_TMP/green.png"
sys_wait_for --timeout 40 shows '#33CC66' || fail "the green picture did not show again"
hold
sys_link "$held/picture2.png"
sys_wait_for --timeout 10 opens_held 1 || fail "the held file was not opened"
sys_link 'kadrix://no-such-command'
open_ms behind_ms "$ref_open" "$SYS_TMP/red.png" '#CC3366'
in_time "$behind_ms" "$ref_open" "a file named after a held open and another link"
release

# 5. A file on the held folder named while an area capture's selection shows.
hold
name_held_one() {
  sys_link "$held/picture3.png"
  sys_sleep 0.5
}
capture_ms during_ms "$ref_capture" "a held file named during the selection" name_held_one
in_time "$during_ms" "$ref_capture" "an area capture during whose selection a held file was named"
release

# 6. Kadrix's own read of its capture file held: a link is answered meanwhile.
sys_settings_round "nothing"
settings_ref=$shown
sys_hold_opens "$KADRIX_HOME/tmp" '^SCR-' "$SYS_APP_PID"
sys_clip_clear
sys_key ctrl+shift+2
sys_wait_for --timeout 10 xdotool search --onlyvisible --name '^kadrix-screencapture$' \
  || fail "Ctrl+Shift+2 started no screenshot tool (own file held)"
sys_sleep 0.5
sys_drag 20 20 220 170
sys_wait_for --timeout 20 grep -q '^held SCR-' "$SYS_TMP/held" || fail "kadrix never opened its capture file"
sys_settings_round "the capture's own file"
sys_within "$shown" "$settings_ref" 10 "the settings window shown while the capture's own file was held"
release

# 7. Four files named through a link into the held folder (as a share is
# reached from a Pictures folder), then one beside the link: it shows.
mkdir -p "$SYS_TMP/pics"
ln -s "$held" "$SYS_TMP/pics/share"
hold
for i in 1 2 3 4; do
  sys_link "$SYS_TMP/pics/share/picture$i.png"
  sys_sleep 0.3
done
sys_wait_for --timeout 20 opens_held 4 || fail "the files named through the link were not opened side by side: $(cat "$SYS_TMP/held")"
open_ms beside_ms "$ref_open" "$SYS_TMP/red.png" '#CC3366'
in_time "$beside_ms" "$ref_open" "a file beside the link with four opens held through it"
release

# 8. Four opens held on the file system of Kadrix's own temporary folder (in
# a folder beside it), which hold its every turn there: its read of its own
# capture file takes none of them, and an area capture is copied, not refused.
beside="$KADRIX_HOME/beside-own"
mkdir -p "$beside" "$KADRIX_HOME/tmp"
[ "$(stat -c %d "$beside")" = "$(stat -c %d "$KADRIX_HOME/tmp")" ] || fail "$beside is not on the file system of $KADRIX_HOME/tmp"
for i in 1 2 3 4; do convert -size 300x200 xc:'#3366cc' "$beside/picture$i.png"; done
sys_hold_opens "$beside" '^picture'
for i in 1 2 3 4; do
  sys_link "$beside/picture$i.png"
  sys_sleep 0.3
done
sys_wait_for --timeout 20 opens_held 4 || fail "the files beside Kadrix's own folder were not opened side by side: $(cat "$SYS_TMP/held")"
capture_ms own_capture "$ref_capture" "four opens held beside Kadrix's own folder"
in_time "$own_capture" "$ref_capture" "an area capture with four opens held beside Kadrix's own folder"
release

# ---- Case: twenty files named in one call (a burst on one file system) ----
# Every open starts at once on a thread of its own: four ask the file system
# at a time and the others wait their turn. None is refused as if its folder
# did not answer, and the last one named is the one shown.
burst="$SYS_TMP/burst"
mkdir -p "$burst"
convert -size 300x200 xc:'#888888' "$burst/1.png"
for i in $(seq 2 19); do cp "$burst/1.png" "$burst/$i.png"; done
convert -size 900x600 xc:'#6699cc' "$burst/20.png"
failed_before=$(grep -c 'OOPS Failed to open image file' "$SYS_TMP/kadrix.log" || true)
start=$(date +%s%N)
sys_step "naming twenty files in one call"
sys_timeout 10 "$SYS_BIN/kadrix" "$burst"/{1..20}.png >/dev/null 2>&1 || fail "the twenty files were not handed over"
sys_wait_for --timeout 40 shows '#6699CC' \
  || fail "the last of twenty files named did not show: $(grep -F 'Open image' "$SYS_TMP/kadrix.log" | tail -3)"
burst_ms=$(sys_ms_since "$start")
failed_after=$(grep -c 'OOPS Failed to open image file' "$SYS_TMP/kadrix.log" || true)
[ "$failed_after" -eq "$failed_before" ] || fail "of twenty files named, $((failed_after - failed_before)) were refused: $(cat "$SYS_NOTICES")"
echo "hung folder elsewhere test: the last of twenty files named in one call shown in $burst_ms ms, none refused"
# ---- End of the case of twenty files named in one call ----

echo "hung folder elsewhere test: a file shown in $ref_open ms with nothing held, $red_ms ms with four opens held, $yellow_ms ms after five named, $beside_ms ms with four held through a link; a capture copied in $ref_capture ms, $held_capture ms with four held, $during_ms ms with a held file named during its selection, $own_capture ms with four held beside Kadrix's own folder; a file whose folder answered after 4 s shown in $answered_ms ms before a held one; a file behind a held one and a link shown in $behind_ms ms; settings shown in $shown ms with the capture's file held ($settings_ref ms with nothing)"
