# Sourced by scripts/test (and its own test): how a phase runs ctest, what
# it prints of a failure, and which first failures are never run a second
# time.
#
# counted_ctest WHAT LOG [env VAR=value...] ctest ARGS...: runs ctest, its
# output also into LOG, and says how many tests it ran. A phase that runs
# none fails (--no-tests=error): a label no test carries any more, or a
# registration that broke, would otherwise pass the run with nothing tested.
counted_ctest() {
  local - what=$1 log=$2 status=0 ran
  set -o pipefail  # ctest's status, not tee's, whatever the caller's options
  shift 2
  # Waited for, not run in the foreground: a shell runs its traps only once
  # its foreground command returns, and a run stopped by SIGTERM ends its
  # tests now, not after them.
  "$@" --no-tests=error 2>&1 | tee "$log" &
  wait $! || status=$?
  ran=$(sed -n 's/.* tests failed out of \([0-9][0-9]*\)$/\1/p' "$log" | tail -1)
  echo "scripts/test: $what ran ${ran:-no} tests"
  return $status
}

# no_second_run LOG...: whether the failures that ctest's LOG and the tests'
# logs show are faults a second run must not hide, each named: a sanitizer's
# report; a test program that died by a signal (ctest's "Exception", a
# system test's CRASH: line for a program it started); a test program that
# did not end after its tests (NOT ENDED:, from the unit tests' own
# watchdog); a test that ran into its time-out, ctest's or that watchdog's
# (TIMEOUT:, with exit status 124, which ctest's logs do not keep), or a
# program a system test could not end (HANG:). A hang that passes on a
# second run is still a hang.
no_second_run() {
  _phase_found 'runtime error:|ERROR: [A-Za-z]+Sanitizer' "a sanitizer reported a fault" "$@" ||
    _phase_found '\*\*\*Exception|Subprocess aborted|Child aborted|^CRASH: ' "a program crashed" "$@" ||
    _phase_found '^NOT ENDED: [^ ]' "a test program did not end after its tests" "$@" ||
    _phase_found '\*\*\*Timeout|^TIMEOUT: |^HANG: ' "a test ran out of its time, or a program did not end when asked" "$@"
}
# _phase_found PATTERN WHY LOG...: the first lines of the logs matching PATTERN, and WHY.
_phase_found() {
  local pattern=$1 why=$2 lines
  shift 2
  lines=$(grep -h -E "$pattern" "$@" 2>/dev/null || true)
  [ -n "$lines" ] || return 1
  head -20 <<<"$lines"
  echo "scripts/test: $why; no second run"
}

# failure_lines DIR: the lines that tell why the tests in the test folder DIR
# failed: gtest's failures, a system test's FAIL: line, a sanitizer's report,
# a case the tests' own watchdog stopped (TIMEOUT:), a program it found not
# ended after its tests with its threads' stacks (NOT ENDED:), and a
# supervisor's word that the machine was slower than the tests can judge.
failure_lines() {
  grep -h -E -A8 ': Failure$|^\[  FAILED  \]|^FAIL: |^TIMEOUT: |^NOT ENDED: |runtime error:|ERROR: [A-Za-z]+Sanitizer|^the machine was slower' \
    "$1/Testing/Temporary/LastTest.log" 2>/dev/null | head -150 || true
}

# logged_tests DIR PATTERN: the tests of the test folder DIR whose output has
# a line matching PATTERN.
logged_tests() {
  awk -v pattern="$2" '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
    $0 ~ pattern && name != "" { print name }' \
    "$1/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u
}

# slow_machine_tests DIR: the tests of the test folder DIR whose supervisor
# said, at their end, that the speed factor stood at its cap: past it every
# time is a fixed one, and their failure may be the machine's.
slow_machine_tests() { logged_tests "$1" '^the machine was slower than the tests can judge: '; }

# slow_machine_skips DIR: the cases of the test folder DIR that skipped
# because the machine was slower than they can judge, as "TEST: CASE: WHY":
# a pass that judged nothing.
slow_machine_skips() {
  awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
    /^SKIPPED: [^ ]+: the machine was slower than the tests can judge/ && name != "" {
      sub(/^SKIPPED: /, ""); print name ": " $0 }' \
    "$1/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u
}

# tell_failures DIR FAILED...: the failed tests named, those that did not end
# after their tests and those on a machine too slow to judge apart from the
# others, and their failure lines. Those on the slow machine are added to
# $slow_failures.
tell_failures() {
  local dir=$1 slow not_ended name others="" too_slow="" unended=""
  shift
  slow=$(slow_machine_tests "$dir")
  not_ended=$(logged_tests "$dir" '^NOT ENDED: [^ ]')
  for name in "$@"; do
    if grep -qxF "$name" <<<"$not_ended"; then
      unended+=" $name"
    elif grep -qxF "$name" <<<"$slow"; then
      too_slow+=" $name"
    else
      others+=" $name"
    fi
  done
  [ -z "$others" ] || echo "scripts/test: failed:$others"
  [ -z "$unended" ] ||
    echo "scripts/test: did not end after its tests (its threads' stacks are among the failure lines):$unended"
  [ -z "$too_slow" ] ||
    echo "scripts/test: failed on a machine slower than the tests can judge (their factor at its cap; look at the machine first):$too_slow"
  slow_failures+="$too_slow"
  echo "scripts/test: their failure lines:"
  failure_lines "$dir"
}

# tell_slow_skips DIR: the cases of DIR's last run that skipped on a machine
# too slow to judge them, named, and added to $slow_skips (a line each).
tell_slow_skips() {
  local skips
  skips=$(slow_machine_skips "$1")
  [ -n "$skips" ] || return 0
  echo "scripts/test: skipped on a machine slower than the tests can judge:"
  sed 's/^/  /' <<<"$skips"
  slow_skips+="$skips"$'\n'
}

# run_tests DIR LABEL JOBS TIMEOUT [env VAR=value...]: the tests of DIR that
# carry LABEL, ctest's log in $run_tmp. A test that fails is run once more,
# and fails the phase only when it fails again: system tests drive a real
# desktop with real timing, and a unit test can meet a machine busier than
# any it was tried on. The retry is a safety net, not a pass: the first
# failures, with their failure lines (which the tests' own timing lines
# would drown), are named in the log and added to $first_failures for the
# summary, those whose machine was too slow to judge apart in $slow_failures.
# A fault no_second_run names is never retried. The cases that skipped on a
# machine too slow to judge them are named, and added to $slow_skips.
run_tests() {
  local dir=$1 label=$2 j=$3 timeout=$4 failed status=0
  shift 4
  counted_ctest "the $label phase in $dir" "$run_tmp/ctest.log" \
    "$@" ctest --test-dir "$dir" --output-on-failure -j "$j" -L "$label" --timeout "$timeout" || status=$?
  tell_slow_skips "$dir"
  [ "$status" != 0 ] || return 0
  if grep -q '^No tests were found' "$run_tmp/ctest.log"; then
    echo "scripts/test: no test carries the label $label: a registration is broken"
    return 1
  fi
  failed=$(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ' || true)
  echo "scripts/test: the first run failed"
  tell_failures "$dir" $failed
  no_second_run "$run_tmp/ctest.log" "$dir/Testing/Temporary/LastTest.log" && return 1
  first_failures+="$failed"
  echo "scripts/test: running them once more"
  status=0
  counted_ctest "the $label phase's second run" "$run_tmp/ctest.log" \
    "$@" ctest --test-dir "$dir" --output-on-failure -j "$j" --rerun-failed --timeout "$timeout" || status=$?
  tell_slow_skips "$dir"
  [ "$status" != 0 ] || return 0
  echo "scripts/test: failed again"
  tell_failures "$dir" $(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true)
  return 1
}

# failed_cases LOG: of a GoogleTest program's output, what tells why it
# failed: the lines of each case that failed, the program's own timing lines
# among them, those of a case it never finished (a sanitizer's report ends
# it), and GoogleTest's own lines outside the cases (the summary). A case
# that passed says nothing here: a run's library prints a timer's line for
# each load and search, hundreds of thousands.
failed_cases() {
  awk '
    /^\[ RUN      \] / { inside = 1; lines = "" }
    inside { lines = lines $0 "\n" }
    !inside && /^\[/ { print }
    inside && /^\[       OK \] / { inside = 0 }
    inside && /^\[  (FAILED  |SKIPPED )\] / { inside = 0; if ($0 ~ /FAILED/) printf "%s", lines }
    END { if (inside) printf "%s", lines }
  ' "$1"
}
