#!/usr/bin/env bash
# The tray icon under Xvfb with a fake panel watcher: its menu over
# com.canonical.dbusmenu, relabelling, the items' actions, and the branch
# without the library.
if [ -z "${QV_INNER:-}" ]; then
  QV_INNER=1 exec "$QV_SOURCE_DIR/tests/harness/on-own-display" 800x600x24 dbus-run-session -- bash "$0" 2>&1
fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
export XDG_DATA_DIRS=/usr/share GTK_A11Y=none NO_AT_BRIDGE=1
T="$QV_BUILD_DIR/qv-tray"

start_tray() {
  # Old output must not pass for the new run's.
  rm -f "$QV_T/tray.in" "$QV_T/tray.out" "$QV_T/tray.err" && mkfifo "$QV_T/tray.in"
  env "$@" "$T" ${TRAY_ARGS:-} <"$QV_T/tray.in" >"$QV_T/tray.out" 2>"$QV_T/tray.err" &
  TRAY=$!
  exec 3>"$QV_T/tray.in"
}
wait_for() {  # file, text
  await_text "$1" "$2" || echo "  tray stderr: $(grep -v -e a11y -e atspi "$QV_T/tray.err" 2>/dev/null | tail -5)" >&2
}
labels() {
  gdbus call --session -d "$SENDER" -o "$MENU" -m com.canonical.dbusmenu.GetLayout -- 0 -1 '["label"]' |
    grep -oE "'label': <'[^']*'>" | sed -n '2,$p' | sed -E "s/.*<'(.*)'>/\1/" | paste -sd, -
}
click() {
  gdbus call --session -d "$SENDER" -o "$MENU" -m com.canonical.dbusmenu.Event -- "$1" clicked '<"">' 0 >/dev/null
}

# No library: the WARN line, no tray.
start_tray QUORVANE_TEST_TRAY_LIBRARIES=libnot-installed-here.so.1
wait_for "$QV_T/tray.out" "tray"
expect_eq "no library" "$(head -1 "$QV_T/tray.out")" "tray false"
grep -q "WARN  backend: no system tray, closing the window quits: libayatana-appindicator3 (or libappindicator3) is not installed" \
  "$QV_T/tray.err" || fail "the missing-library line"
echo host >&3
wait_for "$QV_T/tray.out" "host"
expect_eq "no watcher, no host" "$(grep host "$QV_T/tray.out")" "host false"
exec 3>&-
wait "$TRAY"

# The real library, then the watcher: the indicator registers when the
# watcher's name appears.
start_tray
wait_for "$QV_T/tray.out" "tray true"
SNI_RECORD="$QV_T/sni" /usr/bin/python3 "$QV_SOURCE_DIR/tests/fakes/sni_watcher.py" >"$QV_T/sni.out" 2>&1 &
WATCHER=$!
wait_for "$QV_T/sni.out" ready
wait_for "$QV_T/sni" "/"
read -r SENDER ITEM <"$QV_T/sni"
MENU=$(gdbus call --session -d "$SENDER" -o "$ITEM" -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu |
  grep -oE "'/[^']*'" | tr -d "'")
expect_eq "menu" "$(labels)" "Open,Quit"
echo host >&3
wait_for "$QV_T/tray.out" "host"
expect_eq "host present" "$(grep host "$QV_T/tray.out")" "host true"
echo fr >&3
wait_for "$QV_T/tray.out" "relabelled"
expect_eq "menu in French" "$(labels)" "Ouvrir,Quitter"
ids=$(gdbus call --session -d "$SENDER" -o "$MENU" -m com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' |
  grep -oE '<\(([0-9]+),' | grep -oE '[0-9]+' | paste -sd' ' -)
read -r open_id quit_id <<<"$ids"
click "$open_id"
wait_for "$QV_T/tray.out" "main window shown"
click "$quit_id"
wait_for "$QV_T/tray.out" "exit 0"
exec 3>&-
wait "$TRAY"

# Closing the main window: with the tray and its host the windows go and the
# process stays; the setting "false" quits.
DB="$QV_T/data/quorvane.db"
TRAY_ARGS="--hidden --keep" start_tray QV_TRAY_DATA="$QV_T/data"
wait_for "$QV_T/tray.out" "tray true"
echo close >&3
wait_for "$QV_T/tray.out" "removed main"
echo state >&3
wait_for "$QV_T/tray.out" "background"
expect_eq "in the background" "$(grep background "$QV_T/tray.out")" "background true"
grep -q "exit" "$QV_T/tray.out" && fail "closing to the background quit"
# A version staged meanwhile: "Open" restarts into it instead of a window.
STAGED="$XDG_DATA_HOME/app.quorvane.desktop/app/9.9.9"
mkdir -p "$STAGED"
cat >"$STAGED/quorvane" <<SCRIPT
#!/bin/sh
{ printf 'argv:'; printf ' %s' "\$@"; printf '\nwait:%s\n' "\$QUORVANE_RELAUNCH_WAIT"; printf 'stdin:'; cat; printf 'eof\n'; } >"$QV_T/restart.tmp"
mv "$QV_T/restart.tmp" "$QV_T/restart"
SCRIPT
chmod 755 "$STAGED/quorvane"
registered_again() { [ "$(wc -l <"$QV_T/sni")" -ge 2 ]; }
wait_until "the item to register again" registered_again
read -r SENDER ITEM < <(tail -1 "$QV_T/sni")
click "$open_id"
wait_for "$QV_T/tray.out" "exit 0"
wait_for "$QV_T/restart" "eof"
expect_eq "restart argv" "$(sed -n 1p "$QV_T/restart")" "argv: --keep"
grep -qE "^wait:$TRAY:[0-9]+$" "$QV_T/restart" || fail "the wait variable: $(sed -n 2p "$QV_T/restart")"
expect_eq "restart stdin" "$(sed -n 3p "$QV_T/restart")" "stdin:eof"
expect_eq "restart attempts" "$(cat "$STAGED/.attempts")" 1
grep -q "main window shown" "$QV_T/tray.out" && fail "a window of the old version"
exec 3>&-
wait "$TRAY"
rm -rf "$STAGED"
sqlite3 "$DB" "INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES ('k', NULL, 'window.keepRunningInBackground', 'false', 0);"
start_tray QV_TRAY_DATA="$QV_T/data"
wait_for "$QV_T/tray.out" "tray true"
echo close >&3
wait_for "$QV_T/tray.out" "exit 0"
grep -q "removed" "$QV_T/tray.out" && fail "the setting false kept the process"
exec 3>&-
wait "$TRAY"
sqlite3 "$DB" "UPDATE settings SET value = 'False' WHERE key = 'window.keepRunningInBackground';"

# The library's own bus connection comes only after the watcher's name was
# found: the item registers all the same, with its menu.
before=$(wc -l <"$QV_T/sni")
start_tray LD_PRELOAD="$QV_BUILD_DIR/qv-late-indicator-bus.so" LATE_BUS_MS=1500
registered_late() { [ "$(wc -l <"$QV_T/sni")" -gt "$before" ]; }
wait_until "the item to register with a late bus" registered_late
read -r SENDER ITEM < <(tail -1 "$QV_T/sni")
MENU=$(gdbus call --session -d "$SENDER" -o "$ITEM" -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu |
  grep -oE "'/[^']*'" | tr -d "'")
expect_eq "menu with a late bus" "$(labels)" "Open,Quit"
grep -q "assertion" "$QV_T/tray.err" && fail "a late bus: $(grep assertion "$QV_T/tray.err")"
exec 3>&-
wait "$TRAY"
kill "$WATCHER"
wait "$WATCHER" 2>/dev/null

# No watcher: the close quits even with the setting on.
start_tray QV_TRAY_DATA="$QV_T/data"
wait_for "$QV_T/tray.out" "tray true"
echo close >&3
wait_for "$QV_T/tray.out" "exit 0"
grep -q "removed" "$QV_T/tray.out" && fail "no watcher kept the process"
exec 3>&-
wait "$TRAY"

finish
