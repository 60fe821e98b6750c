#!/usr/bin/env bash
# A hidden launch stays hidden while a panel watcher appears within the
# watch; without one the window opens after about 21 checks.
if [ -z "${QV_INNER:-}" ]; then
  QV_INNER=1 exec "$QV_SOURCE_DIR/tests/harness/on-own-display" 800x600x24 dbus-run-session -- bash "$0" 2>&1
fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
export XDG_DATA_DIRS=/usr/share NO_AT_BRIDGE=1
T="$QV_BUILD_DIR/qv-tray"
line="hidden launch: no panel shows the tray icon, opening the window"

hidden_start() {
  rm -f "$QV_T/in" "$QV_T/out" "$QV_T/err" && mkfifo "$QV_T/in"
  QUORVANE_LOG=backend=debug QV_TRAY_DATA="$QV_T/data" "$T" <"$QV_T/in" >"$QV_T/out" 2>"$QV_T/err" &
  tray=$!
  exec 3>"$QV_T/in"
  echo hidden >&3
  await_text "$QV_T/out" hidden
}
hidden_end() {
  exec 3>&-
  wait_until "the tray tool to end" gone "$tray"
  wait "$tray"
}

# A watcher that appears once the watch has found none: no window.
hidden_start
await_text "$QV_T/err" "hidden launch: no panel yet"
# Not holding the tool's input, which must end at hidden_end.
/usr/bin/python3 "$QV_SOURCE_DIR/tests/fakes/sni_watcher.py" >"$QV_T/watcher.out" 2>&1 3>&- &
watcher=$!
await_text "$QV_T/err" "hidden launch: a panel shows the tray icon"
hidden_end
expect_eq "stays hidden" "$(grep '^hidden' "$QV_T/out")" "hidden true"
grep -q "INFO  backend: hidden launch: no window, reminders keep running" "$QV_T/err" || fail "the INFO line"
grep -q "$line" "$QV_T/err" && fail "the window opened though a watcher appeared"
grep -q "main window shown" "$QV_T/out" && fail "a window at a hidden launch"
kill "$watcher"
wait "$watcher" 2>/dev/null

# No watcher at all: the window opens after the watch.
hidden_start
await_text "$QV_T/err" "WARN  backend: $line"
await_text "$QV_T/out" "main window shown"
hidden_end
finish
