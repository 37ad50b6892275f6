# Sourced by the tests of captures with the library popover open, after
# harness.sh: their desktops, kadrix saving each capture, the capture by its
# shortcut and the look at the popover's place.

# The desktop of a try: the grey root, the tray and a window of another
# program (kadrix-testclient WINDOW…) beneath the popover's left part (the
# popover is 392 wide, at the screen's right). The capture came out wrong on
# the first one of a display, so each try but the first has a new display.
desktops=0
fresh_desktop() {
  if [ "$desktops" -gt 0 ] && [ -n "${_sys_own_display:-}" ]; then
    kill "$_sys_tray_pid" "$beneath_pid" 2>/dev/null || true
    xvfb_session_stop
    xvfb_session_start
  elif [ "$desktops" -gt 0 ]; then
    kill "$beneath_pid" 2>/dev/null || true
  fi
  desktops=$((desktops + 1))
  xsetroot -solid '#808080'
  [ "$desktops" -gt 1 ] && [ -z "${_sys_own_display:-}" ] || sys_tray
  sys_test_window "$@"
  beneath_pid=$!
}

# How many pixels of IMAGE have exactly COLOUR (#RRGGBB).
pixels_of() {
  convert "$1" -alpha off -format %c histogram:info:- | awk -v c="$2" 'toupper($3) == c { n += $1 } END { print n + 0 }'
}

# A fresh kadrix in the tray, saving each capture into $shots and nothing more.
start_saving() {
  shots="$SYS_TMP/shots"
  sys_remove "$shots"
  mkdir -p "$shots"
  # The library's bookmark of the folder names its inode: the folder stays
  # as long as kadrix runs.
  sys_library_on "$shots"
  sed -i 's/"libEnabled": true/"libEnabled": true, "afterGrabSave": true, "afterGrabShow": false/' \
    "$KADRIX_HOME/config/defaults.json"
  sys_app_in_tray
}

# A capture by its shortcut, saved: its file in $shot, the milliseconds from
# the key to the file in $capture_ms.
saved() { ls "$shots" | grep -c '^SCR-.*\.png$' || true; }
saved_more_than() { [ "$(saved)" -gt "$1" ]; }
capture_saved() {
  local start before
  before=$(saved)
  start=$(date +%s%N)
  sys_key ctrl+shift+1
  sys_wait_for --timeout 10 saved_more_than "$before" || fail "$1: nothing saved"
  capture_ms=$(sys_ms_since "$start")
  sys_wait_for --timeout 5 bash -c "! ls -a '$shots' | grep -q '\.new-'" || fail "$1: the save never ended"
  shot=$shots/$(ls -t "$shots" | grep -m1 '^SCR-.*\.png$')
}

# The same with the library popover open; the capture's part where the
# popover was goes to $SYS_TMP/under.png.
capture_with_popover() {
  sys_click_tray_icon
  sys_wait_for --timeout 5 sys_library_popover_shown || fail "$1: the tray click opened no library popover"
  eval "$(xdotool getwindowgeometry --shell "$(xdotool getactivewindow)")"
  [ "$WIDTH" -eq 392 ] || fail "$1: the popover does not have the keyboard"
  capture_saved "$1"
  convert "$shot" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SYS_TMP/under.png"
}

# Fails unless the popover's place shows no pixel of the popover (nor of
# LEFT_COLOUR, when given: what the popover left), and at least 60000 of the
# window beneath in WINDOW_COLOUR.
expect_beneath() {
  local what=$1 window_colour=$2 colour=${3:-} seen=0 popover window
  [ -z "$colour" ] || seen=$(pixels_of "$SYS_TMP/under.png" "$colour")
  # The popover's background, light or dark.
  popover=$(($(pixels_of "$SYS_TMP/under.png" '#FAFAFA') + $(pixels_of "$SYS_TMP/under.png" '#303333')))
  window=$(pixels_of "$SYS_TMP/under.png" "$window_colour")
  if [ "$seen" -ne 0 ] || [ "$popover" -ne 0 ] || [ "$window" -lt 60000 ]; then
    sys_keep_shot "$shot" "popover-$what.png"
    fail "$what: where the popover was: $seen pixels of $colour, $popover of the popover, $window of the window beneath"
  fi
}
