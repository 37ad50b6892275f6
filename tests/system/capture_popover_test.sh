#!/usr/bin/env bash
# A full-screen capture by its shortcut while the library popover shows, on
# the first capture of a fresh kadrix each time: the picture shows what lies
# beneath the popover (the desktop and a window of another program), never
# the popover nor the bare background it left. Without a compositor a window
# beneath draws that area again itself when the server asks it to, and on a
# busy machine seconds later; no colour tells whether it has.
#   - a window that draws a second late, black until then: as drawn, on the
#     first capture of a display, KADRIX_POPOVER_TRIES times (3 by default);
#   - the same with a light background: as drawn;
#   - a window that is black itself: no longer to capture than with no
#     popover open.
# capture_popover_close_test.sh: the other ways the popover goes.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/popover.sh"
sys_begin

tries=${KADRIX_POPOVER_TRIES:-3}
for try in $(seq 1 "$tries"); do
  fresh_desktop slow Beneath 1400 150 330 300 '#3080f0' 1000
  start_saving
  capture_with_popover "try $try"
  expect_beneath "try $try" '#3080F0' '#000000'
  sys_stop_app
done
echo "$tries first captures with the popover open show what lies beneath it"

# A light background the server paints at once is no sign of the window drawn.
fresh_desktop slow Beneath 1400 150 330 300 '#3080f0' 1000 '#E0E0E0'
start_saving
capture_with_popover "light window"
expect_beneath "light window" '#3080F0' '#E0E0E0'
sys_stop_app
echo "a light window that draws late is captured drawn"

# Black is what a window is, not what the popover left: the capture does not
# wait for it to change, and takes no longer than one with no popover open
# (the second capture: the first of a kadrix loads what captures use).
fresh_desktop solid Beneath 1400 150 330 300 '#000000'
start_saving
capture_saved "the first capture"
capture_saved "without the popover"
reference_ms=$capture_ms
capture_with_popover "black window"
expect_beneath "black window" '#000000'
sys_within "$capture_ms" "$reference_ms" 3 "the capture with the popover over a black window"
sys_stop_app

