#!/usr/bin/env bash
# The database at start through the harness: a new folder, an upgrade, a
# newer database, and fatal upgrade failures.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
fixture="$QV_SOURCE_DIR/tests/db/make-fixture.sh"
db="$APP_FOLDER/quorvane.db"
q() { sqlite3 -bail "$db" "$1"; }

# A new folder: the current schema and no backups.
out=$(qvh </dev/null)
expect_eq "new: exit" "$?" 0
expect_eq "new: version" "$(q 'PRAGMA user_version')" 32
expect_eq "new: integrity" "$(q 'PRAGMA integrity_check')" ok
expect_eq "new: foreign keys" "$(q 'PRAGMA foreign_key_check')" ""
expect_eq "new: strict tables" "$(q "SELECT count(*) FROM pragma_table_list WHERE schema='main' AND strict=1")" 40
expect_eq "new: indexes" "$(q "SELECT count(*) FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%'")" 54
[ -e "$APP_FOLDER/backups" ] && fail "new: a backups folder"

# An older database is backed up once and migrated.
rm -rf "$APP_FOLDER"
mkdir -p "$APP_FOLDER"
bash "$fixture" "$db" 22
qvh </dev/null
expect_eq "v22: exit" "$?" 0
expect_eq "v22: version" "$(q 'PRAGMA user_version')" 32
backups=("$APP_FOLDER"/backups/schema-*-v22-to-v32.db)
expect_eq "v22: one backup" "${#backups[@]}" 1
expect_eq "v22: backup version" "$(sqlite3 "${backups[0]}" 'PRAGMA user_version')" 22

# A newer database is left exactly as it was; the start stops at its dialog.
rm -rf "$APP_FOLDER"
mkdir -p "$APP_FOLDER"
bash "$fixture" "$db" 22
sqlite3 "$db" 'PRAGMA user_version = 40'
before=$(sha256sum "$db")
out=$(qvh 2>"$QV_T/stderr" <<<'{"id":1,"cmd":"resolve_language","args":{"setting":"en"}}')
expect_eq "newer: exit" "$?" 0
expect_eq "newer: dialog" "$(jq -c 'select(.dialog) | .dialog | [.kind, .title, .buttons]' <<<"$out")" \
  '["error","Update Quorvane to open your data",["Download the update","Quit"]]'
expect_eq "newer: dialog text" "$(jq -r 'select(.dialog) | .dialog.text' <<<"$out" | head -1)" \
  "Your data in $APP_FOLDER was last opened by a newer version of Quorvane (data format 40). This version ($("$QV_BUILD_DIR/quorvane" --quorvane-probe)) only reads format 32 and older, so it did not open the data and changed nothing."
expect_eq "newer: still answers" "$(answer "$out" 1)" '{"id":1,"ok":"en"}'
expect_eq "newer: unchanged" "$(sha256sum "$db")" "$before"
[ -e "$db-wal" ] || [ -e "$db-shm" ] && fail "newer: a new wal or shm"
[ -e "$APP_FOLDER/backups" ] && fail "newer: a backups folder"
grep -qF "the database in <path> has schema v40, newer than v32: not opened" "$QV_T/stderr" || fail "newer: logged"

# A failed upgrade is fatal, rolled back, and tried again at the next start.
rm -rf "$APP_FOLDER"
mkdir -p "$APP_FOLDER"
bash "$fixture" "$db" 22
sqlite3 "$db" 'CREATE TABLE user_templates (x TEXT)'
schema_before=$(q .schema)
qvh </dev/null 2>"$QV_T/stderr"
expect_eq "failed: exit" "$?" 101
grep -q "user_templates" "$QV_T/stderr" || fail "failed: the error names the table"
grep -q "user_templates" "$APP_FOLDER/logs/quorvane.log" || fail "failed: the error is in the log"
expect_eq "failed: version kept" "$(q 'PRAGMA user_version')" 22
expect_eq "failed: schema kept" "$(q .schema)" "$schema_before"
# A new backup stamp: its clock has moved to another second.
later_than() { [ "$(date +%s)" -gt "$1" ]; }
wait_until "the next second" later_than "$(date +%s)"
qvh </dev/null 2>/dev/null
expect_eq "failed again: exit" "$?" 101
expect_eq "failed: backups" "$(ls "$APP_FOLDER"/backups/schema-*-v22-to-v32*.db | wc -l | tr -d ' ')" 2
finish
