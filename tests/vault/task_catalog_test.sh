#!/usr/bin/env bash
# The task catalog through the harness: written at close after a crash,
# refreshed, and restored into an empty database.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
DB="$APP_FOLDER/quorvane.db"
V="$APP_FOLDER/vaults"
q() { sqlite3 -bail -cmd '.timeout 60000' "$DB" "$1"; }
marker() { q "SELECT value FROM settings WHERE key = '__task_catalog_clean_exit'"; }
study_id() { q "SELECT id FROM workspaces WHERE name = 'Study'"; }
add_assignment() {  # id, title, remind_at
  q "INSERT INTO study_assignments (id, workspace_id, title, due_at, remind_at, created_at, updated_at)
     VALUES ('$1', '$(study_id)', '$2', 7200000, $3, 5, 6)"
}
tables='["workspaces","pages","assets","study_terms","study_subjects","study_grades","study_assignments","study_tags","study_assignment_tags","study_events","study_event_tags","study_reminders","study_calendar_sources","study_calendar_items","study_time_slots","study_timetable_entries","study_timetable_entry_slots","study_timetable_entry_events","study_days_off","ink_layers","ink_strokes","search_documents","pdf_annotations","pdf_inserted_pages","pdf_versions","task_document_files","task_document_links","user_templates","library_elements"]'

qvh </dev/null >/dev/null
expect_eq "clean exit marker" "$(marker)" true
expect_eq "no catalogs yet" "$(ls "$V"/*/task-documents.json 2>/dev/null | wc -l)" 0

# An assignment made between runs, after a run that did not end in order.
add_assignment a1 "Essay" 3600000
q "UPDATE settings SET value = 'false' WHERE key = '__task_catalog_clean_exit'"
qvh </dev/null >/dev/null
expect_eq "tables in order" "$(jq -c 'map(.table)' "$V/study/task-documents.json")" "$tables"
expect_eq "the assignment" "$(jq -c '.[] | select(.table == "study_assignments") | [.rows[] | .[0]]' "$V/study/task-documents.json")" '["a1"]'
expect_eq "none for work or personal" "$(ls "$V/work" "$V/personal" | grep -c task-documents)" 0
expect_eq "marker after exit" "$(marker)" true

# After a clean exit a row added behind the program's back is not seen…
add_assignment a2 "Quiet" 3600000
qvh </dev/null >/dev/null
expect_eq "clean: not written" "$(jq -c '[.[] | select(.table == "study_assignments") | .rows[][0]]' "$V/study/task-documents.json")" '["a1"]'
# …after a crash it is.
marked() { [ "$(marker)" = false ]; }
session_start_cmd "$QV_HARNESS"
wait_until "the run to mark itself started" marked
kill -9 "$QV_PID"
session_end
expect_eq "crash: the run had started" "$(marker)" false
add_assignment a3 "After the crash" 3600000
qvh </dev/null >/dev/null
expect_eq "crash: written" "$(jq -c '[.[] | select(.table == "study_assignments") | .rows[][0]] | sort' "$V/study/task-documents.json")" '["a1","a2","a3"]'

# The writer thread writes it 2 s after the start marked it, before any close.
rm "$V/study/task-documents.json"
q "UPDATE settings SET value = 'false' WHERE key = '__task_catalog_clean_exit'"
session_start_cmd "$QV_HARNESS"
wait_until "the background pass" test -e "$V/study/task-documents.json"
expect_eq "background pass while running" "$(kill -0 "$QV_PID" 2>/dev/null && echo running)" "running"
session_end

# Restore: a catalog without its reminders table, with a stored column the
# table does not have, into an empty database.
cat_file="$V/study/task-documents.json"
jq -c 'map(select(.table != "study_reminders")) | map(if .table == "study_assignments" then .columns += ["title\") --"] | .rows |= map(. + ["x"]) else . end)' \
  "$cat_file" >"$QV_T/cat.json"
cp "$QV_T/cat.json" "$cat_file"
study_before=$(study_id)
mkdir -p "$QV_T/elsewhere/linked"
cp "$cat_file" "$QV_T/elsewhere/linked/task-documents.json"
ln -s "$QV_T/elsewhere/linked" "$V/linked"
rm -f "$DB" "$DB-wal" "$DB-shm"
qvh </dev/null >/dev/null
expect_eq "restore: exit" "$?" 0
expect_eq "restore: study" "$(q "SELECT id || '|' || vault_path FROM workspaces WHERE name = 'Study'")" "$study_before|$(realpath "$V/study")"
expect_eq "restore: assignments" "$(q "SELECT group_concat(id) FROM (SELECT id FROM study_assignments ORDER BY id)")" "a1,a2,a3"
expect_eq "restore: reminders rebuilt" "$(q "SELECT group_concat(id || ':' || offset_minutes || ':' || offset_unit) FROM (SELECT * FROM study_reminders ORDER BY id)")" \
  "reminder-a-a1:60:hours,reminder-a-a2:60:hours,reminder-a-a3:60:hours"
expect_eq "restore: the others made beside it" "$(q "SELECT group_concat(name) FROM (SELECT name FROM workspaces ORDER BY sort_order)")" "Work,Study,Personal"
expect_eq "restore: the linked vault skipped" "$(q "SELECT COUNT(*) FROM workspaces WHERE vault_path LIKE '%linked%'")" 0
rm "$V/linked"

# Damaged catalogs stop the start with a dialog, and nothing is inserted.
for damage in '.[] |= (if .table == "study_assignments" then .rows[0] |= .[1:] else . end)' \
              '.[0].table = "sqlite_master"'; do
  jq -c "$damage" "$QV_T/cat.json" >"$cat_file"
  rm -f "$DB" "$DB-wal" "$DB-shm"
  out=$(qvh </dev/null 2>"$QV_T/err")
  expect_eq "$damage: exit" "$?" 101
  grep -q "this version is damaged and cannot be restored" "$QV_T/err" || fail "$damage: message"
  expect_eq "$damage: dialog" "$(jq -c '.dialog | [.kind, .title, .text, .buttons]' <<<"$out")" \
    "$(jq -cn --arg f "$(realpath "$cat_file")" '["error","Your data cannot be restored",($f + " cannot be restored: this version is damaged and cannot be restored"),[]]')"
  expect_eq "$damage: nothing inserted" "$(q "SELECT COUNT(*) FROM workspaces")" 0
done
finish
