#!/usr/bin/env bash
# The reminders of an item as listed: fixed times first by time, then delays
# from the longest; kinds and items that do not exist.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"

q "INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, created_at, updated_at) VALUES
     ('e1', 'w1', 'E', 'exam', 100000, 0, 0), ('e2', 'w1', 'F', 'exam', 0, 0, 0), ('e3', 'w1', 'G', 'exam', 0, 0, 0);
   INSERT INTO study_assignments (id, workspace_id, title, due_at, created_at, updated_at) VALUES ('a1', 'w1', 'A', NULL, 0, 0);
   INSERT INTO study_reminders (id, event_id, assignment_id, offset_minutes, offset_unit, remind_at, created_at, fired_at) VALUES
     ('r1', 'e1', NULL, NULL, NULL, 300, 0, NULL), ('r2', 'e1', NULL, 60, 'hours', NULL, 0, 40),
     ('r3', 'e1', NULL, NULL, NULL, 100, 0, NULL), ('r4', 'e1', NULL, 2880, 'days', NULL, 0, NULL),
     ('r5', 'e1', NULL, 5, 'minutes', NULL, 0, NULL), ('r6', NULL, 'a1', NULL, NULL, 7, 0, NULL),
     ('r7', 'e3', NULL, NULL, NULL, 1, 0, NULL);
   DELETE FROM study_events WHERE id = 'e3'"
list() { printf '{"id":%s,"cmd":"list_item_reminders","args":{"itemKind":"%s","itemId":"%s"}}' "$@"; }
out=$(run "$(list 1 event e1)" "$(list 2 assignment a1)" "$(list 3 event e2)" "$(list 4 Event e1)" "$(list 5 task a1)" \
  "$(list 6 event e3)" "$(list 7 assignment e1)" '{"id":8,"cmd":"list_item_reminders","args":{"itemKind":"event"}}')
expect_eq "order" "$(ok_of "$out" 1 | jq -c '[.[].id]')" '["r3","r1","r4","r2","r5"]'
expect_eq "record" "$(ok_of "$out" 1 | jq -c '.[3]')" '{"id":"r2","offsetMinutes":60,"offsetUnit":"hours","remindAt":null,"firedAt":40}'
expect_eq "task" "$(ok_of "$out" 2)" '[{"id":"r6","offsetMinutes":null,"offsetUnit":null,"remindAt":7,"firedAt":null}]'
expect_eq "none" "$(ok_of "$out" 3)" '[]'
expect_eq "capital kind" "$(err_of "$out" 4)" '{"code":"invalid","message":"unknown item kind: Event"}'
expect_eq "task kind" "$(err_of "$out" 5)" '{"code":"invalid","message":"unknown item kind: task"}'
expect_eq "deleted item" "$(err_of "$out" 6)" '{"code":"invalid","message":"unknown planning item: e3"}'
expect_eq "event id as a task" "$(err_of "$out" 7)" '{"code":"invalid","message":"unknown planning item: e1"}'
expect_eq "missing id" "$(err_of "$out" 8)" \
  '"invalid args `itemId` for command `list_item_reminders`: command list_item_reminders missing required key itemId"'
expect_eq "no event" "$(events_in "$out")" 0
finish
