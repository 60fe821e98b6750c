#!/usr/bin/env bash
# The listener's refusals: runtime folders other users could reach, stale and
# live sockets, and a peer of another uid.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

uid=$(id -u)
suffix="; later launches cannot replace this version"
# The harness WARN line for XDG_RUNTIME_DIR=$1 must carry the error $2 (the
# log writes absolute paths as <path>).
expect_warn() {
  local run=$1 error=$2
  if [ "$run" = UNSET ]; then
    qvh -u XDG_RUNTIME_DIR </dev/null >/dev/null 2>"$QV_T/err"
  else
    qvh XDG_RUNTIME_DIR="$run" </dev/null >/dev/null 2>"$QV_T/err"
  fi
  grep -qF "WARN  backend: no instance socket ($error)$suffix" "$QV_T/err" ||
    fail "runtime folder $run: wanted ($error), got: $(grep instance "$QV_T/err")"
}

expect_warn UNSET "XDG_RUNTIME_DIR is not set"
expect_warn "run" "XDG_RUNTIME_DIR run is not absolute"
mkdir -p "$QV_T/open" && chmod 755 "$QV_T/open"
expect_warn "$QV_T/open" "XDG_RUNTIME_DIR <path> is not a private folder of uid $uid (owner $uid, mode 755)"
if [ "$uid" -eq 0 ]; then
  mkdir -p "$QV_T/theirs" && chmod 700 "$QV_T/theirs" && chown 65534 "$QV_T/theirs"
  expect_warn "$QV_T/theirs" "XDG_RUNTIME_DIR <path> is not a private folder of uid 0 (owner 65534, mode 700)"
fi

r="$QV_T/r1"
mkdir -p "$r/elsewhere" && chmod 700 "$r" "$r/elsewhere"
ln -s "$r/elsewhere" "$r/app.quorvane.desktop"
expect_warn "$r" "$r/app.quorvane.desktop is not a directory"
rm "$r/app.quorvane.desktop" && mkdir -m 750 "$r/app.quorvane.desktop"
expect_warn "$r" "$r/app.quorvane.desktop is open to other users (mode 750)"
if [ "$uid" -eq 0 ]; then
  chmod 700 "$r/app.quorvane.desktop" && chown 65534 "$r/app.quorvane.desktop"
  expect_warn "$r" "$r/app.quorvane.desktop belongs to uid 65534, not 0"
fi

# A stale socket file is replaced; a live one is left alone.
r="$QV_T/r2"
mkdir -p "$r/app.quorvane.desktop" && chmod 700 "$r" "$r/app.quorvane.desktop"
/usr/bin/python3 -c "import socket,sys; s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1])" "$r/app.quorvane.desktop/instance"
out=$(qvh XDG_RUNTIME_DIR="$r" 2>"$QV_T/err" <<'IN'
{"id":1,"cmd":"harness_echo","args":{}}
IN
)
grep -q "no instance socket" "$QV_T/err" && fail "a stale socket is not replaced"
/usr/bin/python3 - "$r/app.quorvane.desktop/instance" >"$QV_T/fifo-ready" <<'PY' &
import signal, socket, sys, os
os.unlink(sys.argv[1])
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(4)
print("ready", flush=True); signal.pause()
PY
holder=$!
await_text "$QV_T/fifo-ready" ready
expect_warn "$r" "another process listens on <path>"
kill "$holder"; wait "$holder" 2>/dev/null
stat -c %a "$r/app.quorvane.desktop" | grep -qx 700 || fail "folder mode"

# A harness of uid 65534 refuses a root client and answers nothing.
if [ "$uid" -eq 0 ] && command -v setpriv >/dev/null; then
  n=$(mktemp -d /tmp/qv-nobody-XXXXXX)
  chmod 755 "$n"
  mkdir -p "$n/home" "$n/data" "$n/run"
  cp "$QV_HARNESS" "$n/quorvane"
  chmod 755 "$n/quorvane"
  chown -R 65534:65534 "$n/home" "$n/data" "$n/run"
  chmod 700 "$n/run"
  mkfifo "$n/in" && chmod 666 "$n/in"
  setpriv --reuid=65534 --regid=65534 --clear-groups env -u DBUS_SESSION_BUS_ADDRESS HOME="$n/home" \
    XDG_DATA_HOME="$n/data" XDG_CONFIG_HOME="$n/home" XDG_RUNTIME_DIR="$n/run" "$n/quorvane" \
    <"$n/in" >"$n/out" 2>"$n/err" &
  nobody=$!
  exec 4>"$n/in"
  wait_until "the nobody harness's socket" test -S "$n/run/app.quorvane.desktop/instance"
  got=$(/usr/bin/python3 - "$n/run/app.quorvane.desktop/instance" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(60)  # bounds a hang only
try:
    s.connect(sys.argv[1])
except OSError as e:
    sys.exit(print("cannot connect:", e))
# The listener may close before, during or after our lines: all mean no answer.
try:
    s.sendall(b"hello 9.9.9\nquit\n")
    print(repr(s.recv(100)))
except (BrokenPipeError, ConnectionResetError):
    print(repr(b""))
PY
)
  expect_eq "no answer to another uid" "$got" "b''"
  await_text "$n/err" "WARN  backend: instance socket: refused a connection from uid 0 pid "
  grep -qE "WARN  backend: instance socket: refused a connection from uid 0 pid [0-9]+, not uid 65534$" "$n/err" ||
    fail "the refusal line: $(tail -5 "$n/err")"
  exec 4>&-
  wait "$nobody"
  expect_eq "the nobody harness closes" "$?" 0
  rm -rf "$n"
fi

finish
