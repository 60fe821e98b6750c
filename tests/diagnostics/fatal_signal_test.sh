# A fatal signal leaves its fixed line once on stderr and last in the log,
# and the process still dies by that signal.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
crash="$QV_BUILD_DIR/qv-signal-crash"
t="$QV_T"
ulimit -c 0

segv="FATAL native: SIGSEGV (segmentation fault) in the Quorvane process; see coredumpctl"
abrt="FATAL native: SIGABRT (abort) in the Quorvane process; see coredumpctl"
fpe="FATAL native: SIGFPE in the Quorvane process; see coredumpctl"
bus="FATAL native: SIGBUS in the Quorvane process; see coredumpctl"
ill="FATAL native: SIGILL in the Quorvane process; see coredumpctl"

# check NAME HOW SIGNAL LINE
check() {
  local name=$1 how=$2 sig=$3 line=$4 app="$t/$1/app.quorvane.desktop" status
  mkdir -p "$t/$name"
  if [ "$how" = wait ]; then
    "$crash" "$app" wait >"$t/$name/out" 2>"$t/$name/err" &
    local pid=$!
    # It prints its pid once its handlers are in place.
    wait_until "$name: the crash tool to start" test -s "$t/$name/out"
    kill -BUS "$pid"
    wait "$pid"; status=$?
  else
    "$crash" "$app" "$how" >/dev/null 2>"$t/$name/err"; status=$?
  fi
  [ "$status" -eq $((128 + sig)) ] || fail "$name: exit status $status, not death by signal $sig"
  [ "$(grep -cxF "$line" "$t/$name/err")" -eq 1 ] || fail "$name: the line is not once on stderr"
  grep -q "still running" "$t/$name/err" && fail "$name: ran on after the signal"
  [ "$(tail -n 1 "$app/logs/quorvane.log" 2>/dev/null)" = "$line" ] || fail "$name: the line is not last in the log"
}

check null-write null-write 11 "$segv"
check abort abort 6 "$abrt"
check raise-fpe raise-fpe 8 "$fpe"
check kill-bus wait 7 "$bus"
check trap trap 4 "$ill"
check recursion recursion 11 "$segv"

# Another component's handler stays in place and no line is written.
app="$t/prior/app.quorvane.desktop"
"$crash" "$app" prior-segv >/dev/null 2>"$t/prior.err"; status=$?
[ "$status" -eq 3 ] || fail "prior: the earlier handler did not run (status $status)"
grep -q "FATAL native" "$t/prior.err" "$app/logs/quorvane.log" && fail "prior: a line was written"

# A handler installed later that hands the signal on to ours: the process
# still dies by it, with the line once.
app="$t/later/app.quorvane.desktop"
timeout -s KILL 30 "$crash" "$app" later-segv >/dev/null 2>"$t/later.err"; status=$?
[ "$status" -eq 139 ] || fail "later handler: exit status $status, not death by SIGSEGV"
[ "$(grep -cxF "$segv" "$t/later.err")" -eq 1 ] || fail "later handler: the line is not once on stderr"
[ "$(tail -n 1 "$app/logs/quorvane.log" 2>/dev/null)" = "$segv" ] || fail "later handler: the line is not last in the log"

# Without a log the line goes to stderr only.
"$crash" - abort >/dev/null 2>"$t/nolog.err"; status=$?
[ "$status" -eq 134 ] || fail "no log: status $status"
[ "$(grep -cxF "$abrt" "$t/nolog.err")" -eq 1 ] || fail "no log: the line is not once on stderr"

finish
