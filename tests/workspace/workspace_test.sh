#!/usr/bin/env bash
# The fixed workspaces: first and second start, folders already there, ties by
# name, and the mend that completes a partial set.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
DB="$APP_FOLDER/quorvane.db"
V="$APP_FOLDER/vaults"
rows() { sqlite3 "$DB" "SELECT name || ':' || kind || ':' || sort_order FROM workspaces ORDER BY rowid" | tr '\n' ' '; }

# A work folder with a file in it is taken as it is; the application folder
# is made private.
mkdir -p "$V/work"
chmod 755 "$APP_FOLDER"
echo keep >"$V/work/note.txt"
out=$(qvh <<<'{"id":1,"cmd":"list_workspaces","args":{}}')
expect_eq "first start exit" "$?" 0
expect_eq "rows" "$(rows)" "Work:generic:0 Study:study:1 Personal:generic:2 "
expect_eq "one creation time" "$(sqlite3 "$DB" "SELECT COUNT(DISTINCT created_at) FROM workspaces")" 1
expect_eq "folders" "$(cd "$V" && ls -d */ | tr '\n' ' ')" "personal/ study/ work/ "
expect_eq "work folder untouched" "$(cat "$V/work/note.txt")" keep
expect_eq "private app folder" "$(stat -c %a "$APP_FOLDER")" 700
expect_eq "listed" "$(answer "$out" 1 | jq -c --arg v "$V" '[.ok[] | [.name, .kind, .icon, .syncMode, .sortOrder, .vaultPath == $v + "/" + (.name | ascii_downcase)]]')" \
  '[["Work","generic","briefcase","local",0,true],["Study","study","graduation-cap","local",1,true],["Personal","generic","user","local",2,true]]'

# Second start: nothing new, even with a vault folder gone.
rm -rf "$V/study"
qvh </dev/null >/dev/null
expect_eq "second start" "$(sqlite3 "$DB" "SELECT COUNT(*) FROM workspaces")" 3
expect_eq "folder stays gone" "$([ -e "$V/study" ] && echo yes || echo no)" no

# Equal sort orders are listed by name.
sqlite3 "$DB" "UPDATE workspaces SET sort_order = 1 WHERE name IN ('Study', 'Personal')"
out=$(qvh <<<'{"id":1,"cmd":"list_workspaces","args":{}}')
expect_eq "ties by name" "$(answer "$out" 1 | jq -c '[.ok[].name]')" '["Work","Personal","Study"]'

# A file where a vault folder belongs: fatal, and no row at all.
rm -rf "$APP_FOLDER/quorvane.db"* "$V"
mkdir -p "$V"
: >"$V/personal"
qvh </dev/null >/dev/null 2>"$QV_T/err"
expect_eq "file in the way exits" "$?" 101
expect_eq "no rows" "$(sqlite3 "$DB" "SELECT COUNT(*) FROM workspaces")" 0
rm "$V/personal"
qvh </dev/null >/dev/null
expect_eq "then three" "$(rows)" "Work:generic:0 Study:study:1 Personal:generic:2 "

# A lone trashed Work row: the other two are made beside it.
sqlite3 "$DB" "DELETE FROM workspaces WHERE name <> 'Work'; UPDATE workspaces SET deleted_at = 1"
out=$(qvh <<<'{"id":1,"cmd":"list_workspaces","args":{}}')
expect_eq "trashed work kept" "$(rows)" "Work:generic:0 Study:study:1 Personal:generic:2 "
expect_eq "listed without the trashed" "$(answer "$out" 1 | jq -c '[.ok[].name]')" '["Study","Personal"]'
finish
