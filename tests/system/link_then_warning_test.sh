#!/usr/bin/env bash
# A capture link whose "then" names nothing Kadrix knows captures the screen
# and then says so: the warning comes on the screen once the capture has its
# picture, where it stays to be read (before, the capture took it off the
# screen as it slid in), and the picture holds none of it.
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
sys_begin
xsetroot -solid '#3366cc'
sys_start

sys_watch_notices
sys_link 'kadrix://grab/fullscreen?then=nonsense'
{ sys_wait_for --timeout 6 sys_notices_taken && sys_wait_for --timeout 20 sys_notice_seen 'Unrecognized'; } || {
  for shot in "$SYS_TMP"/notice-*.png; do
    [ -s "$shot" ] && sys_keep_shot "$shot" "link_then_warning_${shot##*/}"
  done
  tail -20 "$SYS_TMP/kadrix.log"
  fail "the warning of an unknown then word was not on the screen after the capture"
}
sys_unwatch_notices

# The capture itself, shown in the editor and copied: the backdrop alone.
sys_link 'kadrix://show'
sys_wait_editor 15
sys_clip_clear
sys_key ctrl+c
sys_clip_png "$SYS_TMP/captured.png"
[ -s "$SYS_TMP/captured.png" ] || fail "the capture could not be copied from the editor"
expect_eq "$(identify -format '%wx%h' "$SYS_TMP/captured.png")" "$(xdpyinfo | awk '/dimensions:/ {print $2}')" \
  "the captured picture's size"
other=$(convert "$SYS_TMP/captured.png" -alpha off -fuzz 10% -fill black -opaque '#3366cc' -fill white +opaque black \
  -format '%[fx:int(mean*w*h+0.5)]' info:)
[ "$other" -lt 2000 ] || {
  sys_keep_shot "$SYS_TMP/captured.png" link_then_warning_captured.png
  fail "the captured picture holds $other pixels besides the backdrop: the warning came into it"
}
echo "a capture link with an unknown then word captures the screen, then shows its warning, which the picture lacks"
