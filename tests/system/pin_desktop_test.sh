#!/usr/bin/env bash
# A pinned capture over an ordinary window, on a desktop with a compositing
# manager: its tool bar shows while the pointer is over it; dragging its edge
# resizes it and snaps it to half the capture; it stays above the window when
# that window is clicked; its context menu opens on a right click and makes
# it half transparent, so the window shows through; "0" makes it opaque
# again, the menu's Copy copies the whole capture and Ctrl+W closes it.
# At scale 1 and 2: a full-screen capture pins at half its size in pixels at
# either scale, so the pin covers the same part of the screen.
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
command -v xcompmgr >/dev/null || fail "xcompmgr is not installed (scripts/setup-deps)"
sys_begin
xcompmgr >/dev/null 2>&1 &
comp=$!
on_exit 'kill $comp 2>/dev/null || true'
# The window lies under the pin's left part, where the capture shows the
# desktop, so pin and window differ in colour at the probe point.
sys_test_window solid Other 300 250 1000 600 '#cc6633'

px=520 py=520
probe() {
  sys_screenshot "$SYS_TMP/probe.png"
  sys_pixel "$SYS_TMP/probe.png" $px $py
}
# Each channel within 40 of the wanted colour.
near() {
  local got=$1 want=$2 i
  IFS=, read -r -a g <<<"$got"
  IFS=, read -r -a w <<<"$want"
  for i in 0 1 2; do
    [ $(( g[i] > w[i] ? g[i] - w[i] : w[i] - g[i] )) -le 40 ] || return 1
  done
}

pin_road() {
  xdotool mousemove 1700 900
  sys_sleep 0.3
  near "$(probe)" "204,102,51" || fail "the window is not under the probe point ($(probe))"
  # The compositor paints the desktop itself: the pin shows its colour.
  local desk mix
  desk=$(sys_pixel "$SYS_TMP/probe.png" 1850 1000)
  IFS=, read -r -a d <<<"$desk"
  mix="$(( (d[0] + 204) / 2 )),$(( (d[1] + 102) / 2 )),$(( (d[2] + 51) / 2 ))"
  sys_start
  sys_link 'kadrix://grab/fullscreen?then=pin'
  sys_wait_for --timeout 10 xdotool search --onlyvisible --name '^Kadrix Pin$' || {
    tail -20 "$SYS_TMP/kadrix.log"
    fail "no pin window after the capture"
  }
  local pin
  pin=$(xdotool search --onlyvisible --name '^Kadrix Pin$' | head -1)
  # The window manager may size a new window to its own liking as it maps
  # it; the pin snaps back to half the capture a quarter second later, which
  # a busy machine can stretch.
  frame_is() { sys_geom "$pin" && [ "$X,$Y,$WIDTH,$HEIGHT" == "$1" ]; }
  size_is() { sys_geom "$pin" && [ "${WIDTH}x${HEIGHT}" == "$1" ]; }
  sys_sleep 0.8
  sys_wait_for --timeout 5 frame_is "480,270,960,540" || true
  sys_geom "$pin"
  [ "$X,$Y,$WIDTH,$HEIGHT" == "480,270,960,540" ] || {
    # What the pin asked of the window manager, and where the pointer was.
    xprop -id "$pin" WM_NORMAL_HINTS _NET_WM_STATE _NET_WM_WINDOW_TYPE >&2
    xdotool getmouselocation >&2
    # Where kadrix opened it, and what moved it since.
    grep -a '^Pin: \|^kit: window' "$SYS_TMP/kadrix.log" >&2 || true
    fail "scale $1: the pin's frame: expected '480,270,960,540', got '$X,$Y,$WIDTH,$HEIGHT'"
  }
  sys_expect_floating "$pin" "the pin"

  # The pointer over the pin brings its tool bar, with the red close button
  # at its left end; the bar goes once the pointer has left.
  local cx=$((X + 14 * $1)) cy=$((Y + 15 * $1))
  xdotool mousemove 900 500
  sys_sleep 0.2
  xdotool mousemove 905 505
  sys_sleep 0.5
  sys_screenshot "$SYS_TMP/toolbar.png"
  sys_keep_shot "$SYS_TMP/toolbar.png" "pin_toolbar_$1.png"
  near "$(sys_pixel "$SYS_TMP/toolbar.png" $cx $cy)" "255,94,87" || fail "no close button on the pin's tool bar"
  xdotool mousemove 1700 900
  sys_sleep 0.8
  sys_screenshot "$SYS_TMP/toolbar.png"
  near "$(sys_pixel "$SYS_TMP/toolbar.png" $cx $cy)" "255,94,87" && fail "the tool bar stayed after the pointer left"

  # Dragging the right edge resizes the pin, keeping its proportions; let go
  # near half the capture's size, it snaps to exactly half.
  sys_wm_drag "$pin" 1437 540 1597 540 || fail "scale $1: the pin's edge did not follow the pointer"
  sys_sleep 1
  sys_geom "$pin"
  [ "$WIDTH" -ge 1115 ] && [ "$WIDTH" -le 1125 ] && [ "$HEIGHT" -ge 625 ] && [ "$HEIGHT" -le 635 ] \
    || fail "dragging the pin's edge made it ${WIDTH}x${HEIGHT}, not about 1120x630"
  sys_wm_drag "$pin" $((X + WIDTH - 3)) 540 $((X + 997)) 540 || fail "scale $1: the pin's edge did not follow the pointer back"
  # It snaps a moment after the last resize, later on a busy machine.
  sys_wait_for --timeout 5 size_is 960x540 || true
  sys_geom "$pin"
  expect_eq "${WIDTH}x${HEIGHT}" "960x540" "the pin let go at 52 % of the capture"
  # The window manager is told the proportions, and still is after the snap.
  xprop -id "$pin" WM_NORMAL_HINTS | awk -F': ' '/minimum aspect ratio/ {split($2, r, "/"); ok = (r[1] * 9 == r[2] * 16)}
    END {exit !ok}' || fail "the pin's size hints do not keep the capture's proportions"

  # A click into the ordinary window leaves the pin above it.
  sys_click 1200 820
  sys_sleep 0.5
  xdotool mousemove 1700 900
  sys_sleep 0.8
  near "$(probe)" "$desk" || fail "the pin is not above the clicked window ($(probe))"

  # The context menu opens where the pin was right-clicked.
  sys_screenshot "$SYS_TMP/before-menu.png"
  sys_click 700 600 3
  sys_sleep 0.8
  sys_screenshot "$SYS_TMP/menu.png"
  sys_keep_shot "$SYS_TMP/menu.png" "pin_menu_$1.png"
  local changed
  convert "$SYS_TMP/before-menu.png" -crop 120x100+705+605 +repage "$SYS_TMP/a.png"
  convert "$SYS_TMP/menu.png" -crop 120x100+705+605 +repage "$SYS_TMP/b.png"
  changed=$(compare -metric AE "$SYS_TMP/a.png" "$SYS_TMP/b.png" null: 2>&1 || true)
  [ "${changed%% *}" -gt 6000 ] || fail "no context menu after a right click ($changed pixels changed)"
  # Edit, Copy, 100 %, 50 %, 200 %, then Transparent.
  sys_key Down Down Down Down Down Down Return
  xdotool mousemove 1700 900
  sys_sleep 0.8
  # Half the pin's green over the window's orange.
  near "$(probe)" "$mix" || fail "the half-transparent pin does not show the window through ($(probe))"
  sys_keep_shot "$SYS_TMP/probe.png" "pin_transparent_$1.png"

  sys_focus "$pin"
  sys_key 0
  sys_sleep 0.5
  near "$(probe)" "$desk" || fail "\"0\" did not make the pin opaque again ($(probe))"

  # Copy, the menu's second entry, puts the whole capture on the clipboard.
  sys_clip_clear
  sys_click 700 600 3
  sys_sleep 0.8
  sys_key Down Down Return
  sys_wait_for --timeout 5 bash -c "xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -qx image/png" \
    || fail "the pin's Copy put no picture on the clipboard"
  sys_clip_png "$SYS_TMP/clip.png"
  expect_eq "$(identify -format '%wx%h' "$SYS_TMP/clip.png")" "1920x1080" "the size of the copied pin"

  sys_focus "$pin"
  sys_key ctrl+w
  sys_wait_for --timeout 5 bash -c "! xdotool search --onlyvisible --name '^Kadrix Pin$'" \
    || fail "Ctrl+W did not close the pin"
  sys_sleep 0.3
  near "$(probe)" "204,102,51" || fail "the closed pin left something behind ($(probe))"
}
sys_road pin_desktop pin_road
