#!/usr/bin/env bash
# Dragging a capture out of the floating windows into another application:
# from the thumbnail's picture, and from a pin's drag button, a PNG file of
# the capture is dropped on a window that takes files. The thumbnail closes
# once its capture has been dragged out. At scale 1 and 2.
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
sys_begin
xsetroot -solid '#20a040'
dropped="$SYS_TMP/dropped.png"
sys_test_window drop Drop 1000 100 600 400 "$dropped"

# A drag in small steps, as a hand moves: the drag begins on the first one.
slow_drag() {
  xdotool mousemove "$1" "$2" mousedown 1
  local i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $(($1 + ($3 - $1) * i / 10)) $(($2 + ($4 - $2) * i / 10))
    sys_sleep 0.1
  done
  sys_sleep 0.3
  xdotool mouseup 1
}
shown() { xdotool search --onlyvisible --name "$1" | head -1; }
# The pin's tool bar is there once its red close button shows at X, Y.
bar_shown() {
  sys_screenshot "$SYS_TMP/bar.png" && [ "$(sys_colour_near "$SYS_TMP/bar.png" "$1" "$2" '#FF5E57')" == 1 ]
}

road() {
  local s=$1
  sys_remove "$dropped"
  sys_start '"areaCaptureMode": "preview"'
  sys_area_to_thumbnail 150 150 450 350
  sys_sleep 0.6
  local thumb
  thumb=$(shown '^Kadrix Preview$')
  sys_geom "$thumb"
  slow_drag $((X + WIDTH / 2)) $((Y + 80 * s)) 1300 300
  sys_wait_for --timeout 5 test -s "$dropped" || fail "nothing dropped from the thumbnail"
  [[ "$(identify -format '%wx%h' "$dropped")" =~ ^30[0-2]x20[0-2]$ ]] \
    || fail "the thumbnail dropped a $(identify -format '%wx%h' "$dropped") file, not the 300x200 capture"
  sys_wait_for --timeout 5 bash -c "! xdotool search --onlyvisible --name '^Kadrix Preview$'" \
    || fail "the thumbnail stayed after its capture was dragged out"
  # The window manager gives the keyboard on to another window once it has
  # seen the thumbnail go; beside a build it did so late, after the pin below
  # had taken the keyboard, and the pin, no longer the key window, hid its
  # tool bar under the resting pointer.
  sys_wait_for --timeout 5 bash -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" != $thumb ]" \
    || fail "the window manager kept the closed thumbnail as the active window"

  sys_remove "$dropped"
  sys_link 'kadrix://grab/fullscreen?then=pin'
  sys_wait_for --timeout 10 shown '^Kadrix Pin$' || fail "no pin after the capture"
  local pin
  pin=$(shown '^Kadrix Pin$')
  sys_geom "$pin"
  # The pin opens as the key window; once the window manager has it active
  # too, nothing of the capture's is left to take the keyboard from it.
  sys_focus "$pin" "the pin"
  sys_wait_for --timeout 5 sys_active_is "Kadrix Pin" || fail "the window manager did not make the pin active"
  # The tool bar shows as the pointer comes over the pin; its drag button is
  # the second. Pressed before the bar shows, the drag moves the pin itself.
  local bx=$((X + 39 * s)) by=$((Y + 15 * s))
  xdotool mousemove $((X - 20)) $((Y + 200))
  sys_sleep 0.2
  xdotool mousemove "$bx" "$by"
  sys_wait_for --timeout 5 bar_shown $((X + 14 * s)) $((Y + 15 * s)) || {
    echo "pointer: $(xdotool getmouselocation 2>&1); pin: $X,$Y ${WIDTH}x$HEIGHT;" \
      "active: $(xdotool getactivewindow getwindowname 2>&1); focus: $(xdotool getwindowfocus getwindowname 2>&1)" >&2
    grep -a '^Pin: \|^kit: window' "$SYS_TMP/kadrix.log" >&2 || true
    fail "the pin's tool bar did not show as the pointer came over it"
  }
  slow_drag "$bx" "$by" 1300 200
  sys_wait_for --timeout 5 test -s "$dropped" || fail "nothing dropped from the pin"
  expect_eq "$(identify -format '%wx%h' "$dropped")" "1920x1080" "the size of the file dropped from the pin"
  sys_stop_app
}
sys_road dragout road
