#!/usr/bin/env bash
# The library popover's other ways off the screen (capture_popover_test.sh
# has the captures by shortcut):
#   - a plain close (Escape or a click outside), 20 times, over a window
#     that logs what the server asks it to draw: never the popover's place;
#   - the popover's own Fullscreen and Area buttons over a window that draws
#     a second late: as drawn;
#   - under a compositing manager that fades closing windows out, full
#     screen and area: the popover's place as it is with the popover
#     closed; the area hot key pressed twice with the popover open starts
#     one selection at a time.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/popover.sh"
command -v xcompmgr >/dev/null || fail "xcompmgr is not installed (scripts/setup-deps)"
sys_begin

# ---- A plain close, and the popover's own capture buttons ----
# The window beneath draws a second late, black until then, and logs each
# part the server asks it to draw.
exposes=$SYS_TMP/exposes.log
fresh_desktop exposes Beneath 1400 150 330 300 '#3080f0' 1000 "$exposes"
start_saving
sys_geom "$(xdotool search --name '^Beneath$' | head -1)"
bx=$X by=$Y
popover_has_keyboard() {
  eval "$(xdotool getwindowgeometry --shell "$(xdotool getactivewindow)")"
  [ "$WIDTH" -eq 392 ]
}
tray_x=$(($(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1]}') - 12))
# The popover's window, once known: shown or not by one look.
pop=""
popover_viewable() { xwininfo -id "$pop" | grep -q IsViewable; }
# The tray click that opens the popover; KEYS: until it has the keyboard.
open_popover() {
  sys_click "$tray_x" 12
  if [ -z "$pop" ]; then
    sys_wait_for --timeout 5 sys_library_popover_shown || fail "$1: the tray click opened no library popover"
  else
    sys_wait_for --timeout 5 popover_viewable || fail "$1: the tray click opened no library popover"
  fi
  [ "${2:-}" != KEYS ] && [ -n "$pop" ] && return 0
  sys_wait_for --timeout 5 popover_has_keyboard || fail "$1: the popover does not have the keyboard"
  pop=$(xdotool getactivewindow)
}
open_popover "the first opening" KEYS
place="$X $Y $WIDTH $HEIGHT"
: >"$exposes"
# Every other close by Escape, the others by a click on the desktop.
for close in $(seq 1 20); do
  if [ $((close % 2)) -eq 1 ]; then
    [ "$close" -eq 1 ] || open_popover "opening $close" KEYS
    sys_key Escape
  else
    open_popover "opening $close"
    sys_click 200 900
  fi
  sys_wait_for --timeout 5 bash -c "! xwininfo -id $pop | grep -q IsViewable" \
    || fail "close $close did not close the popover"
done
# Whatever the server asks for comes at once; a late draw is drawn a second later.
sys_sleep 0.5
read -r X Y WIDTH HEIGHT <<<"$place"
asked=$(awk -v bx="$bx" -v by="$by" -v x="$X" -v y="$Y" -v w="$WIDTH" -v h="$HEIGHT" \
  '$1 + bx < x + w && $1 + $3 + bx > x && $2 + by < y + h && $2 + $4 + by > y' "$exposes" | wc -l)
[ "$asked" -eq 0 ] || fail "20 plain closes of the popover asked the window beneath to draw its place $asked times"
echo "20 plain closes of the popover never asked the window beneath to draw its place"

# The popover's own buttons close it plainly and start their capture: the
# capture waits for its place all the same. Its tool bar: Show Kadrix, then
# Fullscreen Screenshot and Area Capture, 32 pixels each, 12 from its corner.
for button in Fullscreen Area; do
  open_popover "$button" KEYS
  before=$(saved)
  [ "$button" == Fullscreen ] && sys_click $((X + 12 + 32 + 16)) $((Y + 28))
  if [ "$button" == Area ]; then
    sys_click $((X + 12 + 64 + 16)) $((Y + 28))
    sys_wait_for --timeout 10 xdotool search --onlyvisible --name '^kadrix-screencapture$' \
      || fail "the popover's Area button started no selection"
    sys_sleep 0.5
    sys_drag "$X" "$Y" $((X + WIDTH)) $((Y + HEIGHT))
  fi
  sys_wait_for --timeout 10 saved_more_than "$before" || fail "$button from the popover: nothing saved"
  sys_wait_for --timeout 5 bash -c "! ls -a '$shots' | grep -q '\.new-'" || fail "$button from the popover: the save never ended"
  shot=$shots/$(ls -t "$shots" | grep -m1 '^SCR-.*\.png$')
  if [ "$button" == Fullscreen ]; then
    convert "$shot" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SYS_TMP/under.png"
  else
    cp "$shot" "$SYS_TMP/under.png"
  fi
  expect_beneath "$button from the popover's button" '#3080F0' '#000000'
done
sys_stop_app
echo "the popover's own Fullscreen and Area buttons capture the window beneath as drawn"

# ---- Under a compositing manager that fades closing windows out ----
# The popover's place as the screen shows it with the popover closed: a
# full-screen capture taken before it ever opened.
fresh_desktop solid Beneath 1400 150 330 300 '#3080f0'
pop=""
xcompmgr -cf >/dev/null 2>&1 &
fader=$!
on_exit "kill $fader 2>/dev/null || true"
sys_wait_for --timeout 5 xdotool search --name '^xcompmgr$' || fail "xcompmgr did not start"
start_saving
capture_saved "the capture with the popover closed"
cp "$shot" "$SYS_TMP/closed.png"
# The part at X Y of W H of FILE the same as of the capture with the popover closed.
expect_as_closed() {
  local what=$1 file=$2 x=$3 y=$4 w=$5 h=$6 differ
  convert "$SYS_TMP/closed.png" -crop "${w}x${h}+${x}+${y}" +repage "$SYS_TMP/closed-part.png"
  differ=$(compare -metric AE "$file" "$SYS_TMP/closed-part.png" null: 2>&1 || true)
  if [ "$differ" != 0 ]; then
    sys_keep_shot "$file" "popover-faded-$what.png"
    fail "$what: $differ pixels of the popover's place differ from the screen with the popover closed"
  fi
}
capture_with_popover "full screen under a fading compositor"
expect_as_closed "full screen" "$SYS_TMP/under.png" "$X" "$Y" "$WIDTH" "$HEIGHT"
echo "a full-screen capture under a fading compositor shows the popover's place as with the popover closed"

# The area hot key twice: the second selection comes once the first is over.
selections() { pgrep -c -P "$SYS_APP_PID" -f kadrix-screencapture || true; }
open_popover "the area hot key pressed twice" KEYS
place="$X $Y $WIDTH $HEIGHT"
before=$(saved)
sys_key ctrl+shift+2 ctrl+shift+2
sys_wait_for --timeout 10 xdotool search --onlyvisible --name '^kadrix-screencapture$' \
  || fail "the area hot key started no selection"
sys_sleep 1
[ "$(selections)" -eq 1 ] || fail "the area hot key pressed twice ran $(selections) selections at once"
read -r X Y WIDTH HEIGHT <<<"$place"
first=$(pgrep -P "$SYS_APP_PID" -f kadrix-screencapture)
sys_drag $((X + 10)) $((Y + 10)) $((X + WIDTH - 10)) $((Y + HEIGHT - 10))
# The second press's selection comes after the first, alone; its capture is
# not taken (Escape).
sys_wait_for --timeout 10 bash -c "pgrep -P '$SYS_APP_PID' -f kadrix-screencapture | grep -qvx '$first'" \
  || fail "the second press of the area hot key started no selection"
[ "$(selections)" -eq 1 ] || fail "the second selection ran beside $(($(selections) - 1)) other"
sys_wait_for --timeout 10 xdotool search --onlyvisible --name '^kadrix-screencapture$' \
  || fail "the second selection did not show"
sys_sleep 0.5
sys_key Escape
sys_wait_for --timeout 10 bash -c "! pgrep -P '$SYS_APP_PID' -f kadrix-screencapture >/dev/null" \
  || fail "Escape did not end the second selection"
echo "the area hot key pressed twice with the popover open ran one selection at a time"
sys_wait_for --timeout 10 saved_more_than "$before" || fail "the area capture under a fading compositor: nothing saved"
sys_wait_for --timeout 5 bash -c "! ls -a '$shots' | grep -q '\.new-'" || fail "the area capture: the save never ended"
shot=$shots/$(ls -t "$shots" | grep -m1 '^SCR-.*\.png$')
read -r w h <<<"$(identify -format '%w %h' "$shot")"
expect_as_closed "area" "$shot" $((X + 10)) $((Y + 10)) "$w" "$h"
sys_stop_app
echo "an area capture under a fading compositor shows the popover's place as with the popover closed"
