#!/usr/bin/env bash
# The login entry at start: a stale entry goes, the setting decides the rest.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

ENTRY="$HOME/.config/autostart/Quorvane.desktop"
DB="$APP_FOLDER/quorvane.db"
mkdir -p "$(dirname "$ENTRY")"
qvh </dev/null >/dev/null 2>&1  # creates the database
setting() {
  sqlite3 "$DB" "DELETE FROM settings WHERE key = 'session.launchAtLogin';"
  [ -z "$1" ] || sqlite3 "$DB" "INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES ('s', NULL, 'session.launchAtLogin', '$1', 0);"
}
stale='[Desktop Entry]
Exec=/nowhere/quorvane --hidden
TryExec=/nowhere/quorvane'

setting ""
printf '%s\n' "$stale" >"$ENTRY"
qvh </dev/null >/dev/null 2>"$QV_T/err"
[ ! -e "$ENTRY" ] || fail "the stale entry stays"
grep -q "INFO  backend: removed the launch at login entry of a missing executable: " "$QV_T/err" || fail "the INFO line"

setting true
printf '%s\n' "$stale" >"$ENTRY"
qvh </dev/null >/dev/null 2>"$QV_T/err"
expect_eq "rewritten for the harness" "$(cat "$ENTRY")" "[Desktop Entry]
Type=Application
Version=1.0
Name=Quorvane
Comment=Quorvane startup script
Exec=$QV_HARNESS --hidden
TryExec=$QV_HARNESS
StartupNotify=false
Terminal=false"
expect_eq "no temporary file" "$(ls -A "$(dirname "$ENTRY")")" "Quorvane.desktop"

setting True
by_hand='[Desktop Entry]
Exec=quorvane --hidden'
printf '%s\n' "$by_hand" >"$ENTRY"
qvh </dev/null >/dev/null 2>"$QV_T/err"
expect_eq "a bare name is kept" "$(cat "$ENTRY")" "$by_hand"

finish
