#!/usr/bin/env bash
# The hand-over of the real binary: probe, staged versions, attempts and the
# relaunch wait. No display and empty stdin: it stops after the hand-over.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

QV="$QV_BUILD_DIR/quorvane"
STAGED="$XDG_DATA_HOME/app.quorvane.desktop/app"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS APPIMAGE QUORVANE_LAUNCHED QUORVANE_RELAUNCH_WAIT
REC="$QV_T/rec"

run() { timeout 20 "$QV" "$@" </dev/null >"$QV_T/out" 2>"$QV_T/err"; STATUS=$?; }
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

# The relaunch wait: until the named process ends, only while its start time matches.
sleep 2 &
sleeper=$!
field22=$(sed 's/.*) //' "/proc/$sleeper/stat" | cut -d' ' -f20)
start=$(date +%s%N)
QUORVANE_RELAUNCH_WAIT="$sleeper:$field22" run --quorvane-probe
waited=$((($(date +%s%N) - start) / 1000000))
[ "$waited" -ge 1800 ] || fail "did not wait for the old process (${waited} ms)"
expect_eq "probe after the wait" "$(cat "$QV_T/out")" "0.2.0-preview.29"
sleep 2 &
sleeper=$!
for value in "$sleeper:$((field22 + 100000))" "x:y"; do
  start=$(date +%s%N)
  QUORVANE_RELAUNCH_WAIT="$value" run --quorvane-probe
  waited=$((($(date +%s%N) - start) / 1000000))
  [ "$waited" -lt 1000 ] || fail "waited for $value (${waited} ms)"
done
kill "$sleeper" 2>/dev/null

finish
