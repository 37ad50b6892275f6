# Sourced by the system tests' harness and their supervisor: how much slower
# than a quiet machine this one is now. The run measures it before its system
# tests (KADRIX_TIME_SCALE) and keeps measuring beside them (the figure in
# KADRIX_SPEED_FILE, tests/system/measure_speed.sh); SYS_SCALE, when a script
# sets it, stands for the first. 1 when a test is run by hand.
SYS_SCALE=${SYS_SCALE:-${KADRIX_TIME_SCALE:-1}}
# The most the factor counts, in tenths: a machine slower still gets no more
# time, as a hang must still end. The measure keeps its figure within it, the
# supervisor counts its readings at it, and ctest's ceilings are set above
# what it lets a supervisor allow.
SYS_SCALE_CAP_TENTHS=50
# sys_scale_to NAME sets it into NAME, with no subshell.
sys_scale_to() {
  local _s=""
  [ -z "${KADRIX_SPEED_FILE:-}" ] || read -r _s _ <"$KADRIX_SPEED_FILE" 2>/dev/null || true
  printf -v "$1" '%s' "${_s:-$SYS_SCALE}"
}
sys_scale() {
  local scale
  sys_scale_to scale
  echo "$scale"
}
# The same factor in tenths, 10 up to the cap, set into the variable NAME. It runs
# no subshell: bash 5.2 can run a trap that comes due while it parses a
# command substitution's text, where the trap's own command fails to parse
# ("unexpected EOF while looking for matching `)'") and the signal is lost.
# A loop that waits for its signals (the supervisor's) calls this form.
#   sys_scale_tenths_to NAME
sys_scale_tenths_to() {
  local _f
  sys_scale_to _f
  if [[ "$_f" =~ ^([0-9]+)(\.([0-9]))?$ ]]; then
    _f=$((10#${BASH_REMATCH[1]} * 10 + 10#${BASH_REMATCH[3]:-0}))
  else
    _f=10
  fi
  _f=$((_f < 10 ? 10 : _f))
  printf -v "$1" '%s' $((_f > SYS_SCALE_CAP_TENTHS ? SYS_SCALE_CAP_TENTHS : _f))
}
sys_scale_tenths() {
  local tenths
  sys_scale_tenths_to tenths
  echo "$tenths"
}
# Microseconds since the epoch: the clock a quiet machine's time is counted
# on. sys_now_us_to NAME sets it into NAME, with no subshell.
sys_now_us_to() { printf -v "$1" '%s' "${EPOCHREALTIME//[!0-9]/}"; }
sys_now_us() { echo "${EPOCHREALTIME//[!0-9]/}"; }
