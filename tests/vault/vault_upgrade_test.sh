#!/usr/bin/env bash
# Old data folders at start: text pages stored as Markdown become page files
# after a full backup, once.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
db="$APP_FOLDER/quorvane.db"
work="$APP_FOLDER/vaults/work"
q() { sqlite3 -bail "$db" "$1"; }
version() { q "SELECT value FROM settings WHERE workspace_id IS NULL AND key = 'vault_format_version'"; }
backups() { find "$APP_FOLDER/backups" -maxdepth 1 -name 'vault-format-v3-*' 2>/dev/null; }
add_page() {  # id file_path created_at
  q "INSERT INTO pages (id, workspace_id, title, page_type, file_path, created_at, updated_at)
     SELECT '$1', id, 'Page $1', 'markdown', '$2', $3, $3 FROM workspaces WHERE vault_path = '$work'"
}

# A fresh folder: current format, no backup.
qvh </dev/null 2>/dev/null
expect_eq "fresh: exit" "$?" 0
expect_eq "fresh: version" "$(version)" 3
expect_eq "fresh: no backup" "$(backups)" ""

# An older folder: the version setting is missing and pages are Markdown files.
legacy_folder() {
  q "DELETE FROM settings WHERE key = 'vault_format_version'"
  q "DELETE FROM pages"
  rm -rf "$APP_FOLDER/backups"
}
legacy_folder
mkdir -p "$QV_T/outside" "$QV_T/ext"
printf '# Hello\n\nSome text.\n' >"$work/note.md"
printf 'outside\n' >"$APP_FOLDER/vaults/x.md"
printf 'absolute\n' >"$QV_T/outside/x.md"
printf 'not a package\n' >"$work/bad.quorvane"
printf '# Bad\n' >"$work/bad.md"
printf 'kept\n' >"$QV_T/ext/kept.txt"
q "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('ext', 'Ext', '$QV_T/ext', 1, 1)"
add_page note note.md 1
add_page gone missing.md 2
add_page up ../x.md 3
add_page abs "$QV_T/outside/x.md" 4
add_page bad bad.md 5
qvh </dev/null 2>"$QV_T/stderr"
expect_eq "upgrade: exit" "$?" 0
expect_eq "upgrade: version" "$(version)" 3

# A page with its file: a valid package at the new name, the old file gone.
expect_eq "note: path" "$(q "SELECT file_path FROM pages WHERE id = 'note'")" note.quorvane
unzip -tq "$work/note.quorvane" >/dev/null || fail "note: unzip -t"
expect_eq "note: first entry" "$(unzip -Z1 "$work/note.quorvane" | head -1)" mimetype
expect_eq "note: mimetype" "$(unzip -p "$work/note.quorvane" mimetype)" application/x-quorvane
expect_eq "note: manifest" "$(unzip -p "$work/note.quorvane" manifest.json | jq -r .pageId)" note
[ -e "$work/note.md" ] && fail "note: the Markdown file is left"

# A missing file: only the name changes.
expect_eq "gone: path" "$(q "SELECT file_path FROM pages WHERE id = 'gone'")" missing.quorvane
[ -e "$work/missing.quorvane" ] && fail "gone: a file was written"

# Paths that leave the vault: refused, the target untouched.
for page in up abs; do
  grep -qF "page $page keeps its file: page path escapes the vault" "$QV_T/stderr" || fail "$page: warning"
done
expect_eq "up: path" "$(q "SELECT file_path FROM pages WHERE id = 'up'")" ../x.md
expect_eq "up: target" "$(cat "$APP_FOLDER/vaults/x.md")" outside
expect_eq "abs: target" "$(cat "$QV_T/outside/x.md")" absolute
[ -e "$APP_FOLDER/vaults/x.quorvane" ] || [ -e "$QV_T/outside/x.quorvane" ] && fail "escape: a package was written"

# Something that is not a package already sits at the new name.
grep -q "page bad keeps its file: .*bad.quorvane.* already exists and is left alone: " "$QV_T/stderr" ||
  grep -q "page bad keeps its file: <path> already exists and is left alone: " "$QV_T/stderr" || fail "bad: warning"
expect_eq "bad: path" "$(q "SELECT file_path FROM pages WHERE id = 'bad'")" bad.md
expect_eq "bad: old file" "$(cat "$work/bad.md")" "# Bad"
expect_eq "bad: other file" "$(cat "$work/bad.quorvane")" "not a package"

# The backup holds the database and the vaults as they were, outside vaults too.
backup=$(backups)
[ -n "$backup" ] || fail "backup: no folder"
[[ "$(basename "$backup")" =~ ^vault-format-v3-[0-9]{8}-[0-9]{6}$ ]] || fail "backup: name $backup"
expect_eq "backup: database" "$(sqlite3 "$backup/quorvane.db" "SELECT file_path FROM pages WHERE id = 'note'")" note.md
expect_eq "backup: vault file" "$(cat "$backup/vaults/work/note.md")" "$(printf '# Hello\n\nSome text.')"
expect_eq "backup: outside vault" "$(cat "$backup/external-vaults/ext/kept.txt")" kept

# Done once: the next start makes no new backup.
rm -rf "$APP_FOLDER/backups"
qvh </dev/null 2>/dev/null
expect_eq "again: no backup" "$(backups)" ""

# The version already current: a legacy page stays as it is.
q "UPDATE pages SET file_path = 'later.md' WHERE id = 'gone'"
qvh </dev/null 2>/dev/null
expect_eq "current: path" "$(q "SELECT file_path FROM pages WHERE id = 'gone'")" later.md
expect_eq "current: no backup" "$(backups)" ""

# A workspace id that is no folder name, with a vault outside the data folder:
# nothing is converted and the start goes on.
q "DELETE FROM settings WHERE key = 'vault_format_version'"
mkdir -p "$QV_T/odd"
q "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('../x', 'Odd', '$QV_T/odd', 1, 1)"
out=$(qvh 2>"$QV_T/stderr" <<<'{"id":1,"cmd":"resolve_language","args":{"setting":"en"}}')
expect_eq "odd id: start goes on" "$(answer "$out" 1)" '{"id":1,"ok":"en"}'
grep -q "cannot upgrade the vault files: " "$QV_T/stderr" || fail "odd id: warning"
expect_eq "odd id: not converted" "$(q "SELECT file_path FROM pages WHERE id = 'gone'")" later.md
expect_eq "odd id: version" "$(version)" ""
expect_eq "odd id: no backup" "$(backups)" ""

finish
