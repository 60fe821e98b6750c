# Shared by the harness tests: private folders, a private bus, and checks.
# Source it; then `qvh` reads command lines on stdin and prints the answers.
set -uo pipefail

: "${QV_BUILD_DIR:?QV_BUILD_DIR must name the build folder}"
QV_HARNESS="$QV_BUILD_DIR/qv-harness"

QV_T=$(mktemp -d "${TMPDIR:-/tmp}/qv-harness-XXXXXX")
# Helpers' servers, ended with the test: one left running holds the test's
# output open, and the test runner waits for it.
QV_BACKGROUND=()
# stop_jobs PID...: ends each PID that is still a running job of this shell.
# A helper that has already ended may have left its PID to a process of
# another test (with many tests at once the PID space wraps within a minute),
# and a plain kill would end that one instead.
stop_jobs() {
  local running p
  running=" $(jobs -pr | tr '\n' ' ') "
  for p in "$@"; do
    if [[ $running == *" $p "* ]]; then kill "$p" 2>/dev/null; fi
  done
}
trap 'stop_jobs "${QV_BACKGROUND[@]}"; chmod -R u+rwX "$QV_T" 2>/dev/null; rm -rf "$QV_T"' EXIT
mkdir -p "$QV_T/home/u" "$QV_T/data" "$QV_T/config" "$QV_T/cache" "$QV_T/run"
chmod 700 "$QV_T/run"
export HOME="$QV_T/home/u" XDG_DATA_HOME="$QV_T/data" XDG_CONFIG_HOME="$QV_T/config" XDG_CACHE_HOME="$QV_T/cache"
export XDG_RUNTIME_DIR="$QV_T/run"
export LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES QUORVANE_LOG
APP_FOLDER="$XDG_DATA_HOME/app.quorvane.desktop"

QV_FAILED=0

# Runs the harness on stdin under its own session bus; stdout is the answers.
# Arguments are extra environment assignments (LANG=fr_FR.UTF-8 …).
qvh() {
  dbus-run-session -- env "$@" "$QV_HARNESS"
}

# Stages a newer version for the launcher, so that a restart starts it rather
# than the harness again. With no argument it records each start's arguments
# in $QV_T/restarts; "broken" stages one that cannot be started.
stage_newer_version() {
  local dir="$XDG_DATA_HOME/app.quorvane.desktop/app/99.0.0"
  mkdir -p "$dir"
  if [ "${1:-}" = broken ]; then
    printf '#!/nonexistent/interpreter\n' >"$dir/quorvane"
  else
    printf '#!/bin/sh\nprintf "restarted %%s\\n" "$*" >>"%s/restarts"\n' "$QV_T" >"$dir/quorvane"
  fi
  chmod 755 "$dir/quorvane"
}

# make_ca FOLDER NAME: a test CA (FOLDER/NAME-ca.pem) and a server
# certificate for 127.0.0.1 signed by it (FOLDER/NAME.pem, FOLDER/NAME.key),
# for the loopback servers' --cert and --key.
make_ca() {
  local d=$1 n=$2
  mkdir -p "$d"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$n test CA" \
    -keyout "$d/$n-ca.key" -out "$d/$n-ca.pem" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$d/$n.key" -out "$d/$n.csr" >/dev/null 2>&1
  printf 'subjectAltName=IP:127.0.0.1\n' >"$d/$n.ext"
  openssl x509 -req -in "$d/$n.csr" -CA "$d/$n-ca.pem" -CAkey "$d/$n-ca.key" -CAcreateserial -days 2 \
    -extfile "$d/$n.ext" -out "$d/$n.pem" >/dev/null 2>&1
}

# --- waiting -------------------------------------------------------------------
# A test waits for the thing it expects; the deadline only bounds a hang.
QV_DEADLINE=${QV_DEADLINE:-120}

# wait_until DESCRIPTION COMMAND...: runs COMMAND until it succeeds. Past the
# deadline the test fails with DESCRIPTION and the call returns 1.
wait_until() {
  local what=$1 end=$((SECONDS + QV_DEADLINE))
  shift
  until "$@"; do
    if ((SECONDS >= end)); then
      fail "waited ${QV_DEADLINE} s for $what"
      return 1
    fi
    sleep 0.05  # one polling step: the loop ends on the thing itself
  done
}
has_text() { grep -qF -- "$2" "$1" 2>/dev/null; }  # file text
# await_text FILE TEXT: waits until FILE holds TEXT.
await_text() { wait_until "\"$2\" in $(basename "$1")" has_text "$1" "$2"; }
gone() { ! kill -0 "$1" 2>/dev/null; }  # pid

# --- one harness session fed line by line -----------------------------------
# For tests that act between lines. The input is a fifo that stays open until
# the session ends; the answers go to $QV_OUT and stderr to $QV_ERR. The
# output passes through a pipe, so that a session ends only once every
# process that inherited it (a restarted harness, a staged version) is gone.
# session_start [ENV...] runs qvh; session_start_cmd COMMAND... runs another;
# $QV_PID is that command's pid.
session_start() { session_start_cmd qvh "$@"; }
session_start_cmd() {
  QV_IN="$QV_T/session.in" QV_OUT="$QV_T/session.out" QV_ERR="$QV_T/session.err"
  rm -f "$QV_IN" "$QV_T/session.pid" "$QV_T/session.status"
  mkfifo "$QV_IN"
  : >"$QV_OUT"
  : >"$QV_ERR"
  {
    "$@" <"$QV_IN" 2>"$QV_ERR" &
    echo $! >"$QV_T/session.pid"
    wait $!
    echo $? >"$QV_T/session.status"
  } | cat >"$QV_OUT" &
  QV_READER=$!
  exec {QV_FD}>"$QV_IN"
  wait_until "the session to start" test -s "$QV_T/session.pid"
  QV_PID=$(cat "$QV_T/session.pid")
}

# send LINE [UNTIL]: writes LINE to the session, then waits for the answer of
# the line's id or, given UNTIL, for an output line on which that jq condition
# holds ("-" waits for nothing). The line waited for is left in $QV_LINE.
send() {
  printf '%s\n' "$1" >&"$QV_FD"
  local until=${2:-}
  [ -n "$until" ] || until=".id? == $(jq -c .id <<<"$1")"
  [ "$until" = - ] || await "$until"
}
# await CONDITION: waits for an output line of the session on which the jq
# CONDITION holds; the first such line is left in $QV_LINE.
await() { wait_until "a line with $1" output_has "$1"; }
output_has() {
  QV_LINE=$(jq -cR "fromjson? | select($1)" "$QV_OUT" 2>/dev/null | head -n 1)
  [ -n "$QV_LINE" ]
}

# session_end: ends the input, so that the program closes in order, and waits
# for it and for every process holding its output; leaves that output in
# $OUT and the program's exit status in $STATUS.
session_end() {
  exec {QV_FD}>&-
  wait_until "the session to end" gone "$QV_READER" || kill "$QV_PID" 2>/dev/null
  wait "$QV_READER"
  STATUS=$(cat "$QV_T/session.status" 2>/dev/null || echo none)
  OUT=$(cat "$QV_OUT")
}

# The answer line of request id $2 in the output text $1.
answer() {
  jq -c --argjson id "$2" 'select(.id? == $id)' <<<"$1"
}

fail() {
  echo "FAIL: $*" >&2
  QV_FAILED=1
}

# expect_eq NAME ACTUAL EXPECTED
expect_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    echo "  expected: $3" >&2
    echo "  actual:   $2" >&2
  fi
}

finish() {
  if [ "$QV_FAILED" -ne 0 ]; then
    # A failure that does not come back on the rerun is only ever seen here.
    if [ -s "${QV_ERR:-}" ]; then
      echo "--- the last session's log, its end:" >&2
      tail -n 40 "$QV_ERR" >&2
    fi
    exit 1
  fi
  echo "ok"
}
