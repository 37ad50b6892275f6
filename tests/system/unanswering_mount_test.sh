#!/usr/bin/env bash
# kadrix FILE, FILE on a file system that never answers (not even a look-up,
# as a hard network mount whose server is gone): the launch hands the name
# over at once, as it hands over a local file, and the running Kadrix tells
# that the file's folder did not answer, at the read's bound; four files
# named through a link into it hold up no file beside the link, nor one
# named through the link and back out ("share/.."); with no
# Kadrix running, Kadrix starts and tells the same. The file system is a FUSE mount
# in a mount namespace of the test's own, gone with it.
source "$(dirname "$0")/harness.sh"
sys_own_mount_namespace "$@"
sys_begin
sys_tray
sys_need_own_mounts
sys_notify_server

dead="$SYS_TMP/dead"
mkdir -p "$dead"
server=""
mount_dead() {
  sys_start_helper "$SYS_TMP/fuse" silent_fuse.py "$dead" "$SYS_TMP/fuse"
  server=$SYS_HELPER_PID
}
# The server's end fails every request still waiting (a thread of kadrix's
# left in one would keep the ended process from going); then the mount goes.
unmount_dead() {
  [ -n "$server" ] || return 0
  sys_end "$server"
  server=""
  umount -l "$dead" 2>/dev/null || true
}
on_exit unmount_dead
mount_dead
convert -size 900x600 xc:'#33cc66' "$SYS_TMP/green.png"
convert -size 900x600 xc:'#cc3366' "$SYS_TMP/red.png"

# The helpers below set their result into the variable NAME rather than
# print it: run inside a command substitution, their fail would end only
# that subshell, not the test.
# Milliseconds the launch took to hand FILE over (it fails after 10 s), into NAME.
#   handed_ms NAME FILE
handed_ms() {
  local start
  start=$(date +%s%N)
  timeout -s KILL "$(sys_seconds 10)" "$SYS_BIN/kadrix" "$2" >/dev/null 2>&1 || fail "the launch did not hand $2 over"
  printf -v "$1" '%s' "$(sys_ms_since "$start")"
}
# Milliseconds from START until the file on the mount was told of, into NAME.
#   told_in_time NAME START WHEN
told_in_time() {
  local start=$2 ms
  sys_wait_for --timeout 60 grep -qF "Can't open image" "$SYS_NOTICES" || fail "the file on the mount was never told of ($3)"
  ms=$(sys_ms_since "$start")
  grep -F "Can't open image" "$SYS_NOTICES" | grep -qF 'its folder did not answer in time' \
    || fail "the open ended for another reason ($3): $(cat "$SYS_NOTICES")"
  [ "$ms" -lt $(($(sys_seconds 50) * 1000)) ] || fail "the file on the mount was told of after $ms ms ($3), past the read's bound"
  printf -v "$1" '%s' "$ms"
}

sys_start '"notificationType": "system"'
handed_ms ref "$SYS_TMP/green.png"
start=$(date +%s%N)
handed_ms dead_ms "$dead/picture.png"
[ "$dead_ms" -le $((2 * ref + $(sys_seconds 1) * 1000)) ] || fail "handing over a file on the mount took $dead_ms ms, a local one $ref ms"
sys_wait_for --timeout 10 grep -q '^asked' "$SYS_TMP/fuse" || fail "kadrix never looked for the file on the mount"
told_in_time running_ms "$start" "kadrix running"

# Four files named through a link into the mount (a share reached from a
# Pictures folder) hold the mount's opens, not those of the folder the link
# lies in: a file beside the link shows all the same.
mkdir -p "$SYS_TMP/pics"
ln -s "$dead" "$SYS_TMP/pics/share"
for i in 1 2 3 4; do
  handed_ms handed "$SYS_TMP/pics/share/picture$i.png"
  sys_sleep 0.3
done
# Their opens begin as they are handed over; the mount's kernel side holds
# the later ones back before they reach the server (one look-up at a time
# in a folder), so the server's report does not count them.
sys_sleep 1
# Whether the screen shows a good part of a picture of COLOUR.
colour_shows() {
  sys_screenshot "$SYS_TMP/shot.png"
  [ "$(sys_count_colour "$SYS_TMP/shot.png" "$1")" -gt 20000 ]
}
start=$(date +%s%N)
handed_ms handed "$SYS_TMP/red.png"
sys_wait_for --timeout 20 colour_shows "#CC3366" \
  || fail "a file beside the link did not show with four opens held through it: $(grep -F 'Open image' "$SYS_TMP/kadrix.log" | tail -3)"
beside_ms=$(sys_ms_since "$start")
# Through the link and back out of the mount ("share/.."): the kernel opens
# it without asking the mount, and so does Kadrix; it shows about as soon.
mkdir -p "$SYS_TMP/local"
convert -size 900x600 xc:'#3366cc' "$SYS_TMP/local/blue.png"
start=$(date +%s%N)
handed_ms handed "$SYS_TMP/pics/share/../local/blue.png"
sys_wait_for --timeout 40 colour_shows "#3366CC" \
  || fail "a file named through the link and back out of the mount did not show: $(grep -F 'Open image' "$SYS_TMP/kadrix.log" | tail -3)"
back_ms=$(sys_ms_since "$start")
[ "$back_ms" -le $((2 * beside_ms + $(sys_seconds 1) * 1000)) ] \
  || fail "a file named through the link and back out of the mount showed after $back_ms ms, one beside the link after $beside_ms ms"
unmount_dead
sys_stop_app

# No Kadrix running: this launch is Kadrix.
mount_dead
: >"$SYS_NOTICES"
start=$(date +%s%N)
sys_app "$dead/picture.png"
sys_wait_for --timeout 15 sys_log_has 'AppLogic initialized' || fail "kadrix did not start with a file on the mount"
told_in_time starting_ms "$start" "kadrix starting"
unmount_dead

echo "unanswering mount test: handed over in $dead_ms ms (a local file $ref ms); told of after $running_ms ms (running), $starting_ms ms (starting); a file beside a link into the mount shown in $beside_ms ms with four held through it, one named back out of the mount through the link in $back_ms ms"
