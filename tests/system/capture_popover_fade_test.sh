#!/usr/bin/env bash
# Full-screen captures with the library popover open under compositing
# managers that fade what changes: `xcompmgr -cfF` (closing windows and
# changes of opacity) and picom with its fading on. The display's server,
# its window manager and the compositor share one processor with a busy loop,
# so the compositor falls behind, and pauses in the middle of its fades. By
# the hot key and by the popover's own Fullscreen button, a few times each:
# the popover's place in every capture is the same as in a capture with the
# popover never shown (no popover, no dark patch, no step of a fade), apart
# from the captures the log says were taken at the bound. The tray clicked
# while a capture waits shows the popover again after the capture.
# capture_popover_close_test.sh: `xcompmgr -cf` and the other ways out.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/popover.sh"
command -v xcompmgr >/dev/null || fail "xcompmgr is not installed (scripts/setup-deps)"
command -v picom >/dev/null || fail "picom is not installed (scripts/setup-deps)"
sys_begin

tries=${KADRIX_POPOVER_FADE_TRIES:-2}
# The processor the display's programs share with the busy loops.
cpu=$(taskset -cp $$ | sed 's/.*: *//; s/[,-].*//')
busy() {
  local n
  for n in 1; do
    taskset -c "$cpu" bash -c 'while :; do :; done' &
    on_exit "kill $! 2>/dev/null || true"
  done
}
on_display_cpu() {
  local p
  for p in "$@"; do taskset -a -cp "$cpu" "$p" >/dev/null 2>&1 || true; done
}

# The popover's tool bar: Show Kadrix, then Fullscreen Screenshot, 32 pixels
# each, 12 from its corner.
tray_x=$(($(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1]}') - 12))
open_popover() {
  sys_click "$tray_x" 12
  sys_wait_for --timeout 5 sys_library_popover_shown || fail "$1: the tray click opened no library popover"
  eval "$(xdotool getwindowgeometry --shell "$(xdotool getactivewindow)")"
  [ "$WIDTH" -eq 392 ] || fail "$1: the popover does not have the keyboard"
}
# The part of the capture where the popover was, against the same part with
# the popover never shown; a capture the log says was taken at the bound is
# counted apart.
wrong=0 late=0 taken=0
look_at() {
  local what=$1 differ
  sys_wait_for --timeout 10 saved_more_than "$before" || fail "$what: nothing saved"
  sys_wait_for --timeout 5 bash -c "! ls -a '$shots' | grep -q '\.new-'" || fail "$what: the save never ended"
  shot=$shots/$(ls -t "$shots" | grep -m1 '^SCR-.*\.png$')
  taken=$((taken + 1))
  convert "$shot" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SYS_TMP/under.png"
  # The popover opens at one place: the part with it never shown is cut once.
  [ -f "$SYS_TMP/closed-part.png" ] ||
    convert "$SYS_TMP/closed.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SYS_TMP/closed-part.png"
  differ=$(compare -metric AE "$SYS_TMP/under.png" "$SYS_TMP/closed-part.png" null: 2>&1 || true)
  if [ "$(grep -c 'the capture is taken as the screen is' "$SYS_TMP/kadrix.log")" -gt "$late" ]; then
    late=$((late + 1))
    echo "$what: taken at the bound, as the log says ($differ pixels differ)"
  elif [ "$differ" != 0 ]; then
    wrong=$((wrong + 1))
    sys_keep_shot "$shot" "popover-fade-$what.png"
    echo "$what: $differ pixels of the popover's place differ from the screen with the popover never shown" >&2
  fi
}

# A compositing manager holds the display's selection for it.
compositing() { xdotool search --name '^(xcompmgr|picom)$' >/dev/null 2>&1 || xwininfo -root -tree | grep -q '"picom"'; }
busy
for setup in "xcompmgr -cfF" "picom --fading --backend xrender"; do
  fresh_desktop solid Beneath 1400 150 330 300 '#3080f0'
  $setup >/dev/null 2>&1 &
  manager=$!
  on_exit "kill $manager 2>/dev/null || true"
  sys_wait_for --timeout 5 compositing || fail "$setup did not start"
  start_saving
  capture_saved "$setup: the capture with the popover never shown"
  cp "$shot" "$SYS_TMP/closed.png"
  rm -f "$SYS_TMP/closed-part.png"
  # This display's server and window manager (the harness's own), and the compositor.
  on_display_cpu "$manager" "${_xvfb_pids[@]:-}"
  for try in $(seq 1 "$tries"); do
    open_popover "$setup: hot key $try"
    before=$(saved)
    sys_key ctrl+shift+1
    look_at "$setup: hot key $try"
  done
  for try in $(seq 1 $(((tries + 1) / 2))); do
    open_popover "$setup: Fullscreen button $try"
    before=$(saved)
    sys_click $((X + 12 + 32 + 16)) $((Y + 28))
    look_at "$setup: Fullscreen button $try"
  done
  # The tray clicked again while the capture waits for the popover's place:
  # the popover shows again only after the capture has its picture.
  open_popover "$setup: hot key, then the tray"
  before=$(saved)
  sys_key ctrl+shift+1
  sys_click "$tray_x" 12
  look_at "$setup: hot key, then the tray"
  sys_wait_for --timeout 5 sys_library_popover_shown || fail "$setup: the tray click during the capture was lost"
  sys_stop_app
  kill "$manager" 2>/dev/null || true
  wait "$manager" 2>/dev/null || true
done
echo "$taken captures with the popover open under fading compositors: $wrong wrong, $late taken at the bound"
[ "$wrong" -eq 0 ] || fail "$wrong of $taken captures showed something else than what lies beneath the popover"
