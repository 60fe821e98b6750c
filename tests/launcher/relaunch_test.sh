#!/usr/bin/env bash
# A restart starts the newest staged version (or the AppImage) without
# --hidden, with the wait variable and stdin at its end.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

R="$QV_BUILD_DIR/qv-relaunch"
STAGED="$XDG_DATA_HOME/app.quorvane.desktop/app"
unset APPIMAGE APPDIR ARGV0 QUORVANE_RELAUNCH_WAIT
REC="$QV_T/rec"
recorder() {
  cat >"$1" <<SCRIPT
#!/bin/sh
{ printf 'argv:'; printf ' %s' "\$@"; printf '\n'
  printf 'wait:%s\n' "\${QUORVANE_RELAUNCH_WAIT-unset}"
  printf 'appimage:%s appdir:%s argv0:%s\n' "\${APPIMAGE-unset}" "\${APPDIR-unset}" "\${ARGV0-unset}"
  printf 'ld:%s\n' "\${LD_LIBRARY_PATH-unset}"
  printf 'stdin:'; cat; printf 'eof\n'; } >"$REC.tmp"
mv "$REC.tmp" "$REC"
SCRIPT
  chmod 755 "$1"
}
wait_rec() { wait_until "the child to run" test -e "$REC"; }

mkdir -p "$STAGED/9.9.9"
recorder "$STAGED/9.9.9/quorvane"
out=$("$R" --hidden --keep </dev/null)
expect_eq "asked to exit 0" "$out" "exit 0"
wait_rec
expect_eq "argv without --hidden" "$(sed -n 1p "$REC")" "argv: --keep"
grep -qE '^wait:[0-9]+:[0-9]+$' "$REC" || fail "the wait variable: $(sed -n 2p "$REC")"
expect_eq "stdin at its end" "$(sed -n 5p "$REC")" "stdin:eof"
expect_eq "attempts" "$(cat "$STAGED/9.9.9/.attempts")" 1
rm -rf "$STAGED" "$REC"

# From an AppImage: the AppImage again, without its variables, and only the
# library entries outside APPDIR.
recorder "$QV_T/Q.AppImage"
out=$(APPIMAGE="$QV_T/Q.AppImage" APPDIR="$QV_T/mnt" ARGV0=Q LD_LIBRARY_PATH="$QV_T/mnt/usr/lib:/opt/lib:$QV_T/mnt" \
  "$R" </dev/null)
expect_eq "appimage asked to exit 0" "$out" "exit 0"
wait_rec
expect_eq "appimage variables gone" "$(sed -n 3p "$REC")" "appimage:unset appdir:unset argv0:unset"
expect_eq "library path outside APPDIR" "$(sed -n 4p "$REC")" "ld:/opt/lib"
rm -f "$REC"
out=$(APPIMAGE="$QV_T/Q.AppImage" APPDIR="$QV_T/mnt" LD_LIBRARY_PATH="$QV_T/mnt/lib" "$R" </dev/null)
wait_rec
expect_eq "only APPDIR entries" "$(sed -n 4p "$REC")" "ld:"

# A child that cannot start: the error, and no exit.
out=$(APPIMAGE="$QV_T/missing.AppImage" "$R" </dev/null)
[[ "$out" == error* ]] || fail "a failed start is reported: $out"

# A process whose exit request does not end it: the watchdog warns, then
# exits with status 0.
rm -f "$REC"
out=$(APPIMAGE="$QV_T/Q.AppImage" QV_RELAUNCH_EXIT_RETURNS=1 QUORVANE_TEST_RESTART_WATCHDOG_SECONDS=1 \
  "$R" </dev/null 2>"$QV_T/watchdog.err")
status=$?
expect_eq "watchdog exit status" "$status" 0
expect_eq "exit was asked first" "$out" "exit 0"
grep -q "WARN .*the restart did not exit in time: quitting now" "$QV_T/watchdog.err" ||
  fail "the watchdog line: $(cat "$QV_T/watchdog.err")"

finish
