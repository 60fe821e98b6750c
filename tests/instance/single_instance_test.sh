#!/usr/bin/env bash
# Two real processes on one private bus: the running instance (the harness
# under the name "quorvane", or a fake older version) and a later launch of
# the real binary.
if [ -z "${QV_INNER:-}" ]; then QV_INNER=1 exec dbus-run-session -- bash "$0" 2>&1; fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

QV="$QV_BUILD_DIR/quorvane"
mkdir -p "$QV_T/harness" "$QV_T/python"
cp "$QV_HARNESS" "$QV_T/harness/quorvane"
cp /usr/bin/python3 "$QV_T/python/quorvane"
STAGED="$XDG_DATA_HOME/app.quorvane.desktop/app"
unset DISPLAY WAYLAND_DISPLAY

# Starts the harness as the running instance; its stdin stays open on fd 3.
start_instance() {
  rm -f "$QV_T/in" "$QV_T/inst.out" "$QV_T/inst.err" "$XDG_RUNTIME_DIR/app.quorvane.desktop/instance"
  mkfifo "$QV_T/in"
  env "$@" "$QV_T/harness/quorvane" <"$QV_T/in" >"$QV_T/inst.out" 2>"$QV_T/inst.err" &
  INST=$!
  exec 3>"$QV_T/in"
  wait_for_socket
  # The launch's update check fails at once and shows main: one line first.
  await_text "$QV_T/inst.err" "main window shown"
}
shown_count() { grep -c 'main window shown' "$QV_T/inst.err"; }
stop_instance() {
  exec 3>&-
  wait "$INST"
  INST_STATUS=$?
}
wait_for_socket() { wait_until "the instance socket" test -S "$XDG_RUNTIME_DIR/app.quorvane.desktop/instance"; }
# The instance's main loop has run everything queued before this line: the
# forwarded launch that a finished later launch handed over included.
echo_id=100
instance_settled() {
  echo_id=$((echo_id + 1))
  echo "{\"id\":$echo_id,\"cmd\":\"harness_echo\",\"args\":{}}" >&3
  await_text "$QV_T/inst.out" "{\"id\":$echo_id,"
}
# The fake older version: mode and version.
start_fake() {
  # Old output must not pass for the new fake's "ready".
  rm -f "$XDG_RUNTIME_DIR/app.quorvane.desktop/instance" "$QV_T/record" "$QV_T/fake.out"
  FAKE_MODE=$1 FAKE_VERSION=$2 FAKE_RECORD="$QV_T/record" \
    "$QV_T/python/quorvane" "$QV_SOURCE_DIR/tests/fakes/instance.py" >"$QV_T/fake.out" 2>"$QV_T/fake.err" &
  FAKE=$!
  await_text "$QV_T/fake.out" ready || echo "  the fake: $(cat "$QV_T/fake.err")" >&2
}
stop_fake() {
  kill "$FAKE" 2>/dev/null
  wait "$FAKE" 2>/dev/null
}
# The later launch: the real binary, no display, stdin empty.
later() {
  (cd "$QV_T" && timeout 60 "$QV" "$@" </dev/null >"$QV_T/later.out" 2>"$QV_T/later.err")
  LATER_STATUS=$?
}
has_line() { grep -qxF -- "$2" "$1" || fail "missing line in $(basename "$1"): $2"; }

# --- same version: the command line is forwarded, the window opens ----------
mkdir -p "$STAGED/9.9.9" "$STAGED/0.2.0-preview.29"
echo 2 >"$STAGED/9.9.9/.attempts"
echo 1 >"$STAGED/0.2.0-preview.29/.attempts"
start_instance
later --some-arg
expect_eq "same version exits 0" "$LATER_STATUS" 0
wait_until "the forwarded launch's window" test "$(shown_count)" -ge 2
expect_eq "main window shown" "$(shown_count)" 2
[ ! -e "$STAGED/9.9.9/.attempts" ] && [ ! -e "$STAGED/0.2.0-preview.29/.attempts" ] ||
  fail "staged versions not older keep their attempts"
expect_eq "nothing on stderr" "$(cat "$QV_T/later.err")" ""
later --hidden
expect_eq "hidden exits 0" "$LATER_STATUS" 0
instance_settled
expect_eq "hidden opens nothing" "$(shown_count)" 2

# --- a newer launch's client: hello, quit ------------------------------------
answer_lines=$(/usr/bin/python3 - "$XDG_RUNTIME_DIR/app.quorvane.desktop/instance" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); f = s.makefile("rwb", buffering=0)
f.write(b"hello 9.9.9\n"); print(f.readline().decode(), end="")
f.write(b"quit\n"); print(f.readline().decode(), end="")
PY
)
expect_eq "handshake" "$answer_lines" "quorvane-instance 0.2.0-preview.29 $INST
ok"
wait_until "the instance to quit" gone "$INST"
wait "$INST"
expect_eq "quit for the newer version exits 0" "$?" 0
grep -q "INFO  backend: a newer version of Quorvane was launched: quitting so it can start" "$QV_T/inst.err" ||
  fail "the quit line"
exec 3>&-

# --- the running binary was replaced on disk: it makes way -------------------
start_instance
rm "$QV_T/harness/quorvane"
later
has_line "$QV_T/later.err" "instance: Quorvane 0.2.0-preview.29 (pid $INST, replaced on disk) is still running, older than 0.2.0-preview.29: asking it to quit"
has_line "$QV_T/later.err" "instance: the older instance quit; starting 0.2.0-preview.29"
wait "$INST"
expect_eq "the replaced instance closes with 0" "$?" 0
grep -q "a newer version of Quorvane was launched: quitting so it can start" "$QV_T/inst.err" || fail "replaced: quit line"
exec 3>&-
cp "$QV_HARNESS" "$QV_T/harness/quorvane"

# --- a fake older version that accepts to quit --------------------------------
start_fake version 0.1.0
later
has_line "$QV_T/later.err" "instance: Quorvane 0.1.0 (pid $FAKE) is still running, older than 0.2.0-preview.29: asking it to quit"
has_line "$QV_T/later.err" "instance: the older instance quit; starting 0.2.0-preview.29"
stop_fake

# --- a fake newer version: argv and cwd forwarded -----------------------------
start_fake version 0.3.0
later --from-here
expect_eq "forward to newer exits 0" "$LATER_STATUS" 0
expect_eq "forwarded argv" "$(jq -c .argv "$QV_T/record")" "[\"$QV\",\"--from-here\"]"
expect_eq "forwarded cwd" "$(jq -r .cwd "$QV_T/record")" "$QV_T"
stop_fake

# --- a newer version that leaves while the launch is forwarded ---------------
# As a restart meets the instance it replaces: the launch takes the name
# and starts instead of failing with nowhere to go.
start_fake vanish 0.3.0
later --from-here
wait "$FAKE" 2>/dev/null
expect_eq "the launch reached the instance that left" "$(jq -c .argv "$QV_T/record")" "[\"$QV\",\"--from-here\"]"
grep -q "failed to forward arguments" "$QV_T/later.err" && fail "vanish: the launch failed: $(cat "$QV_T/later.err")"
grep -q "the running instance left before taking this launch; claiming the name again" "$QV_T/later.err" \
  || fail "vanish: no second claim: $(cat "$QV_T/later.err")"

# --- broken answers: the stale-instance dialog ---------------------------------
no_answer() { echo "instance: Quorvane (pid $1) gives no valid answer to the version handshake (an older version, a hung process or no handshake)"; }
echo '{"button":"Quit"}' >"$QV_T/dialogs"
for mode in crlf blanks otherpid; do
  start_fake "$mode" 0.1.0
  QUORVANE_TEST_DIALOGS="$QV_T/dialogs" later
  expect_eq "$mode: quit exits 0" "$LATER_STATUS" 0
  case $mode in
    otherpid) has_line "$QV_T/later.err" "instance: the socket answered for pid 1, not $FAKE: ignoring it" ;;
    *) has_line "$QV_T/later.err" "instance: unexpected answer on the instance socket: ignoring it" ;;
  esac
  has_line "$QV_T/later.err" "$(no_answer "$FAKE")"
  grep '^{"dialog"' "$QV_T/later.err" | jq -c '.dialog | [.title, .buttons]' | grep -qxF \
    '["An older Quorvane is still running",["Quit","Force it to close"]]' || fail "$mode: the stale-instance dialog"
  has_line "$QV_T/later.err" "instance: left the running instance alone; this launch quits"
  kill -0 "$FAKE" || fail "$mode: the fake was left alone"
  stop_fake
done

start_fake crlf 0.1.0
echo '{"button":"Force it to close"}' >"$QV_T/dialogs"
QUORVANE_TEST_DIALOGS="$QV_T/dialogs" later
has_line "$QV_T/later.err" "instance: forced pid $FAKE to close; starting 0.2.0-preview.29"
wait "$FAKE"
expect_eq "the fake ended by SIGTERM" "$?" 143

# A hidden launch never shows the dialog.
start_fake none 0.1.0
QUORVANE_TEST_DIALOGS="$QV_T/dialogs" later --hidden
has_line "$QV_T/later.err" "instance: hidden launch, handing over to the running instance"
grep -q '"dialog"' "$QV_T/later.err" && fail "a dialog at a hidden launch"
expect_eq "hidden argv forwarded" "$(jq -c .argv "$QV_T/record")" "[\"$QV\",\"--hidden\"]"
stop_fake

# --- a forwarded launch from another uid is refused ---------------------------
mkdir -p "$STAGED/9.9.9" && echo 1 >"$STAGED/9.9.9/.attempts"
start_instance QUORVANE_TEST_SENDER_UID=4242
later
[ "$LATER_STATUS" -ne 0 ] || fail "a refused forward is not a success"
grep -q "failed to forward arguments to the running instance: .*AccessDenied" "$QV_T/later.err" ||
  fail "the forward error: $(cat "$QV_T/later.err")"
grep -q "WARN  backend: instance: refused a forwarded launch from uid 4242" "$QV_T/inst.err" || fail "the WARN line"
expect_eq "no window for a refused launch" "$(shown_count)" 1
expect_eq "attempts kept" "$(cat "$STAGED/9.9.9/.attempts")" 1
stop_instance
expect_eq "instance closes" "$INST_STATUS" 0

finish
