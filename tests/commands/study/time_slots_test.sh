#!/usr/bin/env bash
# Periods of the school day: validation order, overlaps, renames, the in-use
# delete and the list order.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
q "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w3', 'Three', '$QV_T/vault3', 0, 0)"

slot() { printf '{"id":%s,"cmd":"create_time_slot","args":{"slot":{"workspaceId":"%s","name":"%s","startMinute":%s,"endMinute":%s}}}' "$@"; }
update() { printf '{"id":%s,"cmd":"update_time_slot","args":{"slot":{"id":"%s","name":"%s","startMinute":%s,"endMinute":%s}}}' "$@"; }

# Touching periods, the whole day, the last minute, a padded name.
out=$(run "$(slot 1 w1 First 480 535)" "$(slot 2 w1 Second 535 590)" "$(slot 3 w2 Day 0 1440)" \
  "$(slot 4 w3 Last 1439 1440)" "$(slot 5 w3 '  Lunch \t' 720 810)")
for id in 1 2 3 4 5; do
  expect_eq "create $id: keys" "$(ok_of "$out" $id | jq -c 'keys_unsorted')" \
    '["id","workspaceId","name","startMinute","endMinute","updatedAt"]'
done
expect_eq "create: trimmed" "$(ok_of "$out" 5 | jq -c '[.name, .startMinute, .endMinute]')" '["Lunch",720,810]'
first=$(ok_of "$out" 1 | jq -r .id)
second=$(ok_of "$out" 2 | jq -r .id)
last=$(ok_of "$out" 4 | jq -r .id)
expect_eq "create: stored" "$(q "SELECT name || ':' || start_minute || '-' || end_minute || ':' || (created_at = updated_at) FROM study_time_slots WHERE id = '$first'")" "First:480-535:1"

# Refusals write nothing: the first failing rule is the answer.
q "INSERT INTO study_terms (id, workspace_id, name, created_at, updated_at) VALUES ('t', 'w1', 'T', 0, 0);
   INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s', 'w1', 'S', 0, 0);
   INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, created_at, updated_at) VALUES ('c', 'w1', 't', 's', 0, 0, 0);
   INSERT INTO study_timetable_entry_slots (entry_id, slot_id) VALUES ('c', '$second')"
before=$(study_dump)
out=$(run "$(slot 1 w1 ' ' -1 2000)" "$(slot 2 w1 A -1 10)" "$(slot 3 w1 A 1440 1441)" "$(slot 4 w1 A 600 600)" \
  "$(slot 5 w1 A 600 1441)" "$(slot 6 w1 A 530 600)" "$(slot 7 nope A 0 10)" "$(update 8 gone A 0 10)" \
  "$(update 9 gone ' ' 0 10)" "$(update 10 "$second" Second 500 600)" \
  '{"id":11,"cmd":"delete_time_slot","args":{"id":"gone"}}' \
  "{\"id\":12,\"cmd\":\"delete_time_slot\",\"args\":{\"id\":\"$second\"}}")
cases=(
  "1|A period needs a name."
  "2|A period starts between 00:00 and 23:59."
  "3|A period starts between 00:00 and 23:59."
  "4|A period ends after it starts, at midnight at the latest."
  "5|A period ends after it starts, at midnight at the latest."
  "6|This period overlaps “First”."
  "8|This period no longer exists."
  "9|A period needs a name."
  "10|This period overlaps “First”."
  "11|This period no longer exists."
  "12|This period is used by a course in the weekly timetable; remove the course first."
)
refused_in "$out" "${cases[@]}"
expect_eq "unknown workspace" "$(answer "$out" 7 | jq -r .err.code)" database
expect_eq "refusals: nothing written" "$(study_dump)" "$before"
expect_eq "refusals: no event" "$(events_in "$out")" 0

# Changes that each stand alone: a move over its own old span, a rename, a
# delete of a period no class uses.
q "DELETE FROM study_timetable_entries"
out=$(run "$(update 1 "$second" Second 536 595)" "$(update 2 "$first" ' Period 1 ' 480 535)" \
  "{\"id\":3,\"cmd\":\"delete_time_slot\",\"args\":{\"id\":\"$last\"}}")
expect_eq "move" "$(ok_of "$out" 1 | jq -c '[.workspaceId, .name, .startMinute, .endMinute]')" '["w1","Second",536,595]'
expect_eq "rename" "$(ok_of "$out" 2 | jq -c '[.name, .startMinute]')" '["Period 1",480]'
expect_eq "rename: stored" "$(q "SELECT name || ':' || updated_at FROM study_time_slots WHERE id = '$first'")" \
  "Period 1:$(ok_of "$out" 2 | jq .updatedAt)"
expect_eq "delete" "$(ok_of "$out" 3)" null
expect_eq "delete: gone" "$(q "SELECT count(*) FROM study_time_slots WHERE id = '$last'")" 0

# Lists by start minute, then id; an unknown workspace has none.
q "INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, created_at, updated_at) VALUES
   ('b', 'w3', 'B', 10, 20, 0, 0), ('a', 'w3', 'A', 10, 30, 0, 0), ('c', 'w3', 'C', 5, 8, 0, 0)"
out=$(run '{"id":1,"cmd":"list_time_slots","args":{"workspaceId":"w1"}}' \
  '{"id":2,"cmd":"list_time_slots","args":{"workspaceId":"w3"}}' \
  '{"id":3,"cmd":"list_time_slots","args":{"workspaceId":"nope"}}')
expect_eq "list w1" "$(ok_of "$out" 1 | jq -c '[.[].name]')" '["Period 1","Second"]'
expect_eq "list w3" "$(ok_of "$out" 2 | jq -c '[.[].name]')" '["C","A","B","Lunch"]'
expect_eq "list unknown" "$(ok_of "$out" 3)" '[]'
expect_eq "lists: no event" "$(events_in "$out")" 0
finish
