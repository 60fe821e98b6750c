#!/usr/bin/env bash
# The real program started hidden beside a panel asks the update server for
# nothing and opens no update window; a visible start asks it at once.
if [ -z "${QV_INNER:-}" ]; then
  QV_INNER=1 exec "$QV_SOURCE_DIR/tests/harness/on-own-display" 1400x900x24 dbus-run-session -- bash "$0" 2>&1
fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/update/update_lib.sh"
export XDG_DATA_DIRS="$XDG_DATA_HOME:/usr/local/share:/usr/share" NO_AT_BRIDGE=1
program="$QV_BUILD_DIR/quorvane"
LOG="$QV_T/program.out"

# An older release: a check reads the manifest and stops there.
make_package quorvane-0.1.0 0.1.0
manifest 0.1.0 "$(entry linux-x86_64-binary quorvane-0.1.0),$(entry linux-x86_64 quorvane-0.1.0)"
set_setting updates.endpoint "$UPD_URL/update.json"

# A panel's watcher, so that the hidden start stays hidden.
/usr/bin/python3 "$QV_SOURCE_DIR/tests/fakes/sni_watcher.py" >"$QV_T/watcher.out" 2>&1 &
watcher=$!
await_text "$QV_T/watcher.out" ready

# run_program [ARG...]: the program in the background, its pid in $PROGRAM.
run_program() {
  QUORVANE_LOG=backend=debug "$program" "$@" >"$LOG" 2>&1 &
  PROGRAM=$!
}
stop_program() {
  kill "$PROGRAM" 2>/dev/null
  wait_until "the program to end" gone "$PROGRAM"
  wait "$PROGRAM" 2>/dev/null
}
manifest_requests() { package_requests update.json; }
manifest_asked() { [ "$(manifest_requests)" -ge 1 ]; }
window_shown() { [ -n "$(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null)" ]; }

run_program --hidden
await_text "$LOG" "INFO  backend: hidden launch: no window, reminders keep running"
await_text "$LOG" "hidden launch: a panel shows the tray icon"
await_text "$LOG" "DEBUG backend: hidden launch: no update check before the background pass"
expect_eq "no request at a hidden start" "$(manifest_requests)" 0
window_shown && fail "a window at a hidden start"
grep -q "update check failed" "$LOG" && fail "a launch check at a hidden start"
stop_program

# The same server and data, started visibly: the launch check asks at once.
run_program
wait_until "the manifest request" manifest_asked
stop_program
kill "$watcher"
wait "$watcher" 2>/dev/null
finish
