#!/usr/bin/env bash
# Tasks: the field, parent, depth, subject and tag checks in their order,
# what a create stores (trimmed texts, the parent's subject and kind, the
# page of withPage, the subtask tree, the reminder its time describes), what
# an update replaces and keeps, statuses, deletion with its cascades and the
# list; one study-changed event per change and none after a refusal.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/task_fixture.sh"

# c3 has three ancestors; x2 lives in w2.
q "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES ('root1', 'w1', 'Maths', 'folder', 0, 0);
   INSERT INTO study_subjects (id, workspace_id, root_page_id, name, color, created_at, updated_at, deleted_at) VALUES
     ('s1', 'w1', 'root1', 'Maths', 7, 0, 0, NULL), ('s2', 'w2', NULL, 'Physics', 0, 0, 0, NULL),
     ('s3', 'w1', NULL, 'Gone', 3, 0, 0, 1), ('s4', 'w1', NULL, 'Chemistry', 9, 0, 0, NULL);
   INSERT INTO study_tags (id, workspace_id, name, created_at, updated_at) VALUES
     ('g1', 'w1', 'beta', 0, 0), ('g2', 'w1', 'alpha', 0, 0), ('gw', 'w2', 'other', 0, 0);
   INSERT INTO study_assignments (id, workspace_id, subject_id, title, kind, sort_order, created_at, updated_at, parent_id) VALUES
     ('c0', 'w1', NULL, 'Top', 'task', 0, 1, 1, NULL), ('c1', 'w1', NULL, 'One', 'task', 0, 1, 1, 'c0'),
     ('c2', 'w1', NULL, 'Two', 'task', 0, 1, 1, 'c1'), ('c3', 'w1', NULL, 'Three', 'task', 0, 1, 1, 'c2'),
     ('x2', 'w2', NULL, 'Other', 'task', 0, 1, 1, NULL), ('k4', 'w1', 's4', 'Lab', 'task', 0, 1, 1, NULL),
     ('gone', 'w1', 's3', 'Of a deleted subject', 'task', 0, 1, 1, NULL)"
S=1780000000000
H=3600000
create() { printf '{"assignment":%s%s}' "$(task "$1")" "${2:+,\"reminders\":$2}"; }
update() {
  printf '{"assignment":%s%s}' \
    "$(jq -c '{kind: "task", marker: "checkbox", priority: 2} + .' <<<"$1")" "${2:+,\"reminders\":$2}"
}
deep='[{"title":"a","subtasks":[{"title":"b","subtasks":[{"title":"c","subtasks":[{"title":"d"}]}]}]}]'
eleven=$(jq -cn '[range(11) | {offsetMinutes: (. * 10), offsetUnit: "minutes"}]')
full=",\"withPage\":true,\"tagIds\":[\"g1\"],\"dueAt\":$S,\"remindAt\":$((S - H))"

session_start TZ=UTC

refusals \
  "create_assignment|$(create '{"title":"   "}')|assignment text must not be empty" \
  "create_assignment|$(create '{"title":"T","kind":"Task"}')|unknown assignment kind: Task" \
  "create_assignment|$(create '{"title":"T","marker":"box"}')|unknown assignment marker: box" \
  "create_assignment|$(create '{"title":"T","priority":5}')|assignment priority must be between 0 and 4, got 5" \
  "create_assignment|$(create '{"title":"T","priority":-1}')|assignment priority must be between 0 and 4, got -1" \
  "create_assignment|$(create '{"title":" ","parentId":"nope"}')|assignment text must not be empty" \
  "create_assignment|$(create '{"title":"T","parentId":" nope "}')|unknown assignment: nope" \
  "create_assignment|$(create '{"title":"T","parentId":"x2"}')|unknown assignment: x2" \
  "create_assignment|$(create "{\"title\":\"T\",\"parentId\":\"c3\"$full}")|subtasks can only be nested 3 levels deep" \
  "create_assignment|$(create "{\"title\":\"T\",\"subtasks\":$deep$full}")|subtasks can only be nested 3 levels deep" \
  "create_assignment|$(create '{"title":"T","subjectId":"s3"}')|unknown subject: s3" \
  "create_assignment|$(create '{"title":"T","subjectId":"s2"}')|unknown subject: s2" \
  "create_assignment|$(create '{"title":"T","tagIds":["g1","gw"]}')|unknown tag in this workspace: gw" \
  "create_assignment|$(create "{\"title\":\"T\",\"dueAt\":$S}" "$eleven")|an item holds at most 10 reminders" \
  "update_assignment|$(update '{"assignmentId":"nope","title":" "}')|unknown assignment: nope" \
  "update_assignment|$(update '{"assignmentId":"c0","title":" "}')|assignment text must not be empty" \
  "update_assignment|$(update '{"assignmentId":"c0","title":"T","subjectId":"s3"}')|unknown subject: s3" \
  "set_assignment_status|{\"assignmentId\":\"c0\",\"status\":\"Done\"}|unknown assignment status: Done" \
  "set_assignment_status|{\"assignmentId\":\"nope\",\"status\":\"done\"}|unknown assignment: nope" \
  "set_assignment_tags|{\"assignmentId\":\"c0\",\"tagIds\":[\"g1\",\"gw\"]}|unknown tag in this workspace: gw" \
  "delete_assignment|{\"assignmentId\":\"nope\"}|unknown assignment: nope"
expect_eq "unknown workspace" "$(call create_assignment "$(create '{"workspaceId":"nope","title":"T"}')" | jq -r .err.code)" \
  database

# --- what a create stores ------------------------------------------------------
from=$(mark_output)
call harness_clock '{"nowMs":1700000000000}' >/dev/null
tree='[{"title":"  ","subtasks":[{"title":"lost"}]},{"title":"B","done":true,"subtasks":[{"title":"B1"}]},{"title":"C"}]'
essay=$(call create_assignment "$(create "{\"title\":\"  Essay  \",\"subjectId\":\"s1\",\"parentId\":\" \",\"kind\":\"homework\",\"description\":\" \",\"allDay\":true,\"withPage\":true,\"tagIds\":[\"g1\",\"g2\",\"g1\"],\"priority\":0,\"subtasks\":$tree}")" | jq -c .ok)
A=$(jq -r .id <<<"$essay")
expect_eq "created record" "$(jq -c '{title, subjectName, subjectColor, description, kind, sortOrder, allDay, status, priority, completedAt, createdAt, parentId, tags: [.tags[].name]}' <<<"$essay")" \
  '{"title":"Essay","subjectName":"Maths","subjectColor":7,"description":null,"kind":"homework","sortOrder":0,"allDay":false,"status":"todo","priority":0,"completedAt":null,"createdAt":1700000000000,"parentId":null,"tags":["alpha","beta"]}'
expect_eq "its page, under the subject's folder" \
  "$(q "SELECT parent_id, title, page_type FROM pages WHERE id = '$(jq -r .pageId <<<"$essay")'")" "root1|Essay|markdown"
tree_rows() {
  q "WITH RECURSIVE t(id, depth) AS (SELECT id, 0 FROM study_assignments WHERE id = '$1'
       UNION SELECT a.id, t.depth + 1 FROM study_assignments a JOIN t ON a.parent_id = t.id)
     SELECT a.title, t.depth, a.sort_order, a.status, IFNULL(a.completed_at, '-'), a.kind, IFNULL(a.subject_id, '-'),
            a.updated_at = a.created_at
     FROM t JOIN study_assignments a USING (id) ORDER BY t.depth, a.sort_order"
}
expect_eq "the subtask tree" "$(tree_rows "$A" | tail -n +2)" \
  "B|1|0|done|-|homework|s1|1
C|1|1|todo|-|homework|s1|1
B1|2|0|todo|-|homework|s1|1"

call harness_clock '{"nowMs":1700000000001}' >/dev/null
under=$(call create_assignment "$(create '{"title":"Under","parentId":"c2","kind":"homework","subjectId":"s4","priority":4}')" | jq -c .ok)
expect_eq "three ancestors pass; the parent's kind and subject" \
  "$(jq -c '{parentId, kind, subjectId, sortOrder, priority}' <<<"$under")" \
  '{"parentId":"c2","kind":"task","subjectId":null,"sortOrder":1,"priority":4}'

call harness_clock '{"nowMs":1700000000002}' >/dev/null
derived=$(call create_assignment "$(create "{\"title\":\"Due\",\"dueAt\":$S,\"allDay\":true,\"remindAt\":$((S - H / 2)),\"withPage\":true}")" | jq -c .ok)
D=$(jq -r .id <<<"$derived")
expect_eq "one reminder from remindAt" "$(q "SELECT offset_minutes, offset_unit FROM study_reminders WHERE assignment_id = '$D'")" "30|minutes"
expect_eq "all-day with a due time; top-level page" \
  "$(jq -c '[.allDay, .remindAt]' <<<"$derived")|$(q "SELECT IFNULL(parent_id, '-') FROM pages WHERE id = '$(jq -r .pageId <<<"$derived")'")" \
  "[true,$((S - H / 2))]|-"
call harness_clock '{"nowMs":1700000000003}' >/dev/null
none=$(call create_assignment "$(create "{\"title\":\"None\",\"dueAt\":$S,\"remindAt\":$((S - H))}" '[]')" | jq -c .ok)
expect_eq "an empty list keeps no reminder" \
  "$(q "SELECT COUNT(*) FROM study_reminders WHERE assignment_id = '$(jq -r .id <<<"$none")'")|$(jq .remindAt <<<"$none")" "0|null"
call harness_clock '{"nowMs":1700000000004}' >/dev/null
listed=$(call create_assignment "$(create "{\"title\":\"Listed\",\"dueAt\":$S}" '[{"offsetMinutes":1440,"offsetUnit":"days"}]')" | jq -c .ok)
expect_eq "a list decides the reminders" "$(jq .remindAt <<<"$listed")" "$((S - 24 * H))"
expect_eq "one event per create" "$(events_after "$from")" 5

# --- updates -------------------------------------------------------------------
from=$(mark_output)
B=$(q "SELECT id FROM study_assignments WHERE title = 'B'")
expect_eq "moved to another subject: last of its set" \
  "$(call update_assignment "$(update "{\"assignmentId\":\"$A\",\"subjectId\":\" s4 \",\"title\":\" Essay 2 \",\"kind\":\"task\",\"dueAt\":$S,\"allDay\":true}")" | jq -c .ok)|$(q "SELECT subject_id, sort_order, title, kind, all_day FROM study_assignments WHERE id = '$A'")" \
  "null|s4|1|Essay 2|task|1"
expect_eq "the subtree follows" "$(tree_rows "$A" | cut -d'|' -f1,6,7 | tr '\n' ' ')" "Essay 2|task|s4 B|task|s4 C|task|s4 B1|task|s4 "
q "UPDATE study_subjects SET deleted_at = 5 WHERE id = 's4'"
call update_assignment "$(update "{\"assignmentId\":\"$A\",\"subjectId\":\"s4\",\"title\":\"Essay 3\",\"marker\":\"bullet\"}")" >/dev/null
expect_eq "same subject, even deleted: order kept; no due time clears all-day" \
  "$(q "SELECT subject_id, sort_order, title, marker, IFNULL(due_at, '-'), all_day FROM study_assignments WHERE id = '$A'")" \
  "s4|1|Essay 3|bullet|-|0"
call update_assignment "$(update "{\"assignmentId\":\"$B\",\"subjectId\":\"s1\",\"title\":\"B\",\"kind\":\"homework\"}")" >/dev/null
expect_eq "a subtask keeps its subject and its parent's kind" \
  "$(q "SELECT subject_id, kind, sort_order FROM study_assignments WHERE id = '$B'")" "s4|task|0"
call update_assignment "$(update "{\"assignmentId\":\"$D\",\"title\":\"Due\",\"dueAt\":$((S + H)),\"remindAt\":$((S + H / 2))}")" >/dev/null
expect_eq "a reminder that moved with the due time stays" \
  "$(q "SELECT r.offset_minutes, a.remind_at FROM study_reminders r JOIN study_assignments a ON a.id = r.assignment_id WHERE a.id = '$D'")" \
  "30|$((S + H / 2))"

call harness_clock '{"nowMs":1700000001000}' >/dev/null
call set_assignment_status "{\"assignmentId\":\"$B\",\"status\":\"done\"}" >/dev/null
first=$(q "SELECT completed_at FROM study_assignments WHERE id = '$B'")
call harness_clock '{"nowMs":1700000002000}' >/dev/null
call set_assignment_status "{\"assignmentId\":\"$B\",\"status\":\"done\"}" >/dev/null
second=$(q "SELECT completed_at, updated_at FROM study_assignments WHERE id = '$B'")
call set_assignment_status "{\"assignmentId\":\"$B\",\"status\":\"todo\"}" >/dev/null
expect_eq "done stamps, again; todo clears" "$first $second $(q "SELECT IFNULL(completed_at, '-') FROM study_assignments WHERE id = '$B'")" \
  "1700000001000 1700000002000|1700000002000 -"
call set_assignment_tags "{\"assignmentId\":\"$A\",\"tagIds\":[\"g2\"]}" >/dev/null
expect_eq "tags replaced" "$(q "SELECT GROUP_CONCAT(tag_id) FROM study_assignment_tags WHERE assignment_id = '$A'")" "g2"
expect_eq "one event per change" "$(events_after "$from")" 8

# --- deletion ------------------------------------------------------------------
B1=$(q "SELECT id FROM study_assignments WHERE title = 'B1'")
page=$(jq -r .pageId <<<"$essay")
q "INSERT INTO study_assignment_tags (assignment_id, tag_id) VALUES ('$B1', 'g1');
   INSERT INTO study_reminders (id, assignment_id, remind_at, created_at) VALUES ('r1', '$B1', 5, 0);
   INSERT INTO task_document_links (id, assignment_id, workspace_id, page_id, created_at) VALUES ('l1', '$B', 'w1', '$page', 0);
   INSERT INTO study_events (id, workspace_id, assignment_id, title, event_type, starts_at, created_at, updated_at)
     VALUES ('e1', 'w1', '$B1', 'Bound', 'other', 0, 0, 0)"
from=$(mark_output)
expect_eq "delete" "$(call delete_assignment "{\"assignmentId\":\"$A\"}" | jq -c .ok)" null
expect_eq "the subtree and what hangs on it are gone" \
  "$(q "SELECT (SELECT COUNT(*) FROM study_assignments WHERE title IN ('Essay 3', 'B', 'B1', 'C')),
          (SELECT COUNT(*) FROM study_assignment_tags WHERE assignment_id IN ('$A', '$B', '$B1')),
          (SELECT COUNT(*) FROM study_reminders WHERE id = 'r1'), (SELECT COUNT(*) FROM task_document_links),
          (SELECT COUNT(*) FROM study_events)")" "0|0|0|0|0"
expect_eq "the page and the tags stay" "$(q "SELECT COUNT(*) FROM pages WHERE id = '$page'")|$(q "SELECT COUNT(*) FROM study_tags")" "1|3"
expect_eq "one event" "$(events_after "$from")" 1

# --- the list ------------------------------------------------------------------
from=$(mark_output)
list=$(call list_assignments '{"workspaceId":"w1"}' | jq -c .ok)
expect_eq "listed: no subject, live subjects, by order then creation" "$(jq -c '[.[] | .title]' <<<"$list")" \
  '["Top","One","Two","Three","Under","Due","None","Listed"]'
expect_eq "a list emits nothing" "$(events_after "$from")" 0
expect_eq "an unknown workspace lists nothing" "$(call list_assignments '{"workspaceId":"zz"}' | jq -c .ok)" "[]"
session_end

out=$(printf '%s\n' '{"id":1,"cmd":"create_assignment","args":{"assignment":{"workspaceId":"w1","title":"T","kind":"task","marker":"checkbox","priority":9}}}' \
  "{\"id\":2,\"cmd\":\"create_assignment\",\"args\":$(create '{"title":"T","parentId":"c3"}')}" | qvh LANG=fr_FR.UTF-8 2>/dev/null)
expect_eq "French" "$(msg_of "$out" 1)|$(msg_of "$out" 2)" \
  "la priorité de la tâche doit être comprise entre 0 et 4, et non 9|les sous-tâches ne peuvent être imbriquées que sur 3 niveaux"
finish
