#!/usr/bin/env bash
# The hand-over of the real binary: probe, staged versions, attempts and the
# relaunch wait. No display and empty stdin: it stops after the hand-over.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

QV="$QV_BUILD_DIR/quorvane"
STAGED="$XDG_DATA_HOME/app.quorvane.desktop/app"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS APPIMAGE QUORVANE_LAUNCHED QUORVANE_RELAUNCH_WAIT
REC="$QV_T/rec"

run() { timeout 60 "$QV" "$@" </dev/null >"$QV_T/out" 2>"$QV_T/err"; STATUS=$?; }
# A staged version $1 whose executable records its argv, QUORVANE_LAUNCHED and stdin.
stage() {
  mkdir -p "$STAGED/$1"
  cat >"$STAGED/$1/quorvane" <<SCRIPT
#!/bin/sh
if [ "\$1" = --quorvane-probe ]; then echo $1; exit 0; fi
{ printf 'argv:'; printf ' %s' "\$@"; printf '\nlaunched:%s\n' "\${QUORVANE_LAUNCHED-unset}"; printf 'stdin:'; cat; printf '\n'; } >"$REC"
exit 0
SCRIPT
  chmod 755 "$STAGED/$1/quorvane"
}

run --quorvane-probe
expect_eq "probe" "$(od -c "$QV_T/out" | head -2)" "$(printf '0.2.0-preview.29\n' | od -c | head -2)"
expect_eq "probe exit" "$STATUS" 0
run --x --quorvane-probe
[ "$(cat "$QV_T/out")" != "0.2.0-preview.29" ] || fail "the probe as second argument"

stage 9.9.9
run --a "b c"
expect_eq "staged start" "$(cat "$REC")" "argv: --a b c
launched:1
stdin:"
expect_eq "attempts after one start" "$(cat "$STAGED/9.9.9/.attempts")" 1

printf 2 >"$STAGED/9.9.9/.attempts"
rm -f "$REC"
run
grep -qxF "launcher: $STAGED/9.9.9 never started, dropping it" "$QV_T/err" || fail "the drop line"
[ ! -e "$STAGED/9.9.9" ] || fail "a dropped folder stays"
[ ! -e "$REC" ] || fail "a dropped version ran"

stage 9.9.9
printf x >"$STAGED/9.9.9/.attempts"
run
expect_eq "text attempts count 0" "$(cat "$STAGED/9.9.9/.attempts")" 1

rm -rf "$STAGED" && mkdir -p "$STAGED/9.9.9" "$STAGED/0.1.0" && rm -f "$REC"
run
[ -d "$STAGED/9.9.9" ] || fail "a folder without the executable is deleted"
[ ! -e "$STAGED/0.1.0" ] || fail "an older folder stays"

stage 9.9.9
rm -f "$REC"
APPIMAGE="$QV_T/Q.AppImage" run
[ ! -e "$REC" ] || fail "a staged version started from an AppImage"
QUORVANE_LAUNCHED=1 run
[ ! -e "$REC" ] || fail "a launched process handed over again"
rm -rf "$STAGED"

# The relaunch wait: until the named process ends, only while its start time
# matches. `sleep infinity` stands for the restarting process; the test ends it.
start_time() { sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f20; }
sleep infinity &
old=$!
QUORVANE_LOG=launcher=debug QUORVANE_RELAUNCH_WAIT="$old:$(start_time "$old")" \
  "$QV" --quorvane-probe </dev/null >"$QV_T/out" 2>"$QV_T/err" &
waiting=$!
await_text "$QV_T/err" "DEBUG launcher: waiting for pid $old to end"
expect_eq "no probe while the old process runs" "$(cat "$QV_T/out")" ""
kill "$old"
wait "$old" 2>/dev/null
wait_until "the probe after the wait" gone "$waiting"
wait "$waiting"
expect_eq "probe after the wait exit" "$?" 0
expect_eq "probe after the wait" "$(cat "$QV_T/out")" "0.2.0-preview.29"
# Another start time, or no pid at all: no wait, though the process runs on.
sleep infinity &
old=$!
for value in "$old:$(($(start_time "$old") + 100000))" "x:y"; do
  QUORVANE_LOG=launcher=debug QUORVANE_RELAUNCH_WAIT="$value" run --quorvane-probe
  expect_eq "$value: probe" "$(cat "$QV_T/out")" "0.2.0-preview.29"
  grep -q "waiting for pid" "$QV_T/err" && fail "waited for $value"
done
kill -0 "$old" || fail "the old process ended meanwhile"
kill "$old"
wait "$old" 2>/dev/null

finish
