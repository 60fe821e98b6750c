#!/usr/bin/env bash
# Tasks into events and back: the refusals in their order, each leaving the
# database as it was; the reminders that pass over (the same rows, re-timed
# or replaced), the tags that do not, the calendar item that stays; one
# study-changed event per conversion.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/task_fixture.sh"

D=1779926400000  # a midnight, UTC
H=3600000
q "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES ('n1', 'w1', 'Note', 'markdown', 0, 0);
   INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s1', 'w1', 'Maths', 0, 0);
   INSERT INTO study_grades (id, subject_id, label, value, created_at, updated_at) VALUES ('gd', 's1', 'Exam', 5, 0, 0);
   INSERT INTO study_tags (id, workspace_id, name, created_at, updated_at) VALUES ('g1', 'w1', 'old', 0, 0), ('g2', 'w1', 'new', 0, 0);
   INSERT INTO study_assignments (id, workspace_id, parent_id, page_id, title, created_at, updated_at) VALUES
     ('P', 'w1', NULL, NULL, 'Parent', 0, 0), ('K', 'w1', 'P', NULL, 'Child', 0, 0), ('KK', 'w1', 'K', NULL, 'Grandchild', 0, 0),
     ('N', 'w1', NULL, 'n1', 'With a note', 0, 0), ('L', 'w1', NULL, NULL, 'Linked', 0, 0),
     ('BE', 'w1', NULL, NULL, 'Bound', 0, 0), ('OK', 'w1', NULL, NULL, 'Free', 0, 0);
   INSERT INTO task_document_links (id, assignment_id, workspace_id, page_id, created_at) VALUES ('l1', 'L', 'w1', 'n1', 0);
   INSERT INTO study_events (id, workspace_id, assignment_id, subject_id, grade_id, title, event_type, starts_at, recurrence,
                             occurrence_status, original_event_id, created_at, updated_at) VALUES
     ('eb1', 'w1', 'L', NULL, NULL, 'On L', 'other', $D, NULL, NULL, NULL, 0, 0),
     ('eb2', 'w1', 'BE', NULL, NULL, 'On BE', 'other', $D, NULL, NULL, NULL, 0, 0),
     ('ser', 'w1', NULL, 's1', 'gd', 'Series', 'exam', $D, '{\"freq\":\"daily\"}', NULL, NULL, 0, 0),
     ('mov', 'w1', NULL, NULL, NULL, 'Moved', 'other', $D, NULL, 'moved', 'ser', 0, 0),
     ('can', 'w1', NULL, NULL, NULL, 'Skipped', 'other', $D, NULL, 'cancelled', 'ser', 0, 0),
     ('gr', 'w1', NULL, 's1', 'gd', 'Graded', 'exam', $D, NULL, NULL, NULL, 0, 0),
     ('bt', 'w1', 'P', NULL, NULL, 'On P', 'other', $D, NULL, NULL, NULL, 0, 0),
     ('free', 'w1', NULL, NULL, NULL, 'Free event', 'other', $D, NULL, NULL, NULL, 0, 0)"
# event [JSON]: a NewEvent of w1, JSON's fields winning.
event() { jq -c --argjson d "$D" '{workspaceId: "w1", title: "E", eventType: "other", startsAt: $d} + .' <<<"${1:-null}"; }
# to_event TASK [EVENT] [REMINDERS], to_task EVENT [TASK] [REMINDERS]: the
# arguments of the two conversions.
to_event() { printf '{"assignmentId":"%s","event":%s%s}' "$1" "$(event "${2:-}")" "${3:+,\"reminders\":$3}"; }
to_task() {
  printf '{"eventId":"%s","assignment":%s%s}' "$1" "$(task "${2:-"{\"title\":\"T\"}"}")" "${3:+,\"reminders\":$3}"
}

session_start TZ=UTC

cases=(
  "convert_assignment_to_event|$(to_event OK '{"workspaceId":"w2"}')|unknown assignment: OK"
  "convert_assignment_to_event|$(to_event nope)|unknown assignment: nope"
  "convert_assignment_to_event|$(to_event K)|a subtask follows its parent task and cannot become an event"
  "convert_assignment_to_event|$(to_event P)|this task has subtasks; an event cannot hold them. Delete or move them first"
  "convert_assignment_to_event|$(to_event N)|this task has a note or linked documents; an event cannot hold them. Unlink them first"
  "convert_assignment_to_event|$(to_event L)|this task has a note or linked documents; an event cannot hold them. Unlink them first"
  "convert_assignment_to_event|$(to_event BE)|calendar entries are bound to this task; it cannot become an event"
  "convert_assignment_to_event|$(to_event OK '{"assignmentId":"BE"}')|a converted event cannot be bound to a task"
  "convert_assignment_to_event|$(to_event OK '{"title":"  "}')|event title must not be empty"
  "convert_event_to_assignment|$(to_task free '{"title":"T","workspaceId":"w2"}')|unknown event: free"
  "convert_event_to_assignment|$(to_task nope)|unknown event: nope"
  "convert_event_to_assignment|$(to_task ser)|a repeating event cannot become a task; turn off Repeat or detach this occurrence first"
  "convert_event_to_assignment|$(to_task mov)|a repeating event cannot become a task; turn off Repeat or detach this occurrence first"
  "convert_event_to_assignment|$(to_task can)|a repeating event cannot become a task; turn off Repeat or detach this occurrence first"
  "convert_event_to_assignment|$(to_task gr)|this exam has a recorded grade; delete it from the subject grade list first"
  "convert_event_to_assignment|$(to_task bt)|this event is bound to a task and cannot become one"
  "convert_event_to_assignment|$(to_task free '{"title":"T","parentId":"OK"}')|a converted event becomes a top-level task"
  "convert_event_to_assignment|$(to_task free '{"title":"T","subtasks":[{"title":"a","subtasks":[{"title":"b","subtasks":[{"title":"c","subtasks":[{"title":"d"}]}]}]}]}')|subtasks can only be nested 3 levels deep"
)
refusals "${cases[@]}"

# A task due at 10:00 with its reminder at 9:30 becomes an event at 14:00
# whose reminder is at 13:30: the same row, which now belongs to the event.
from=$(mark_output)
read_id=$(call create_assignment "{\"assignment\":$(task "{\"title\":\"Read\",\"dueAt\":$((D + 10 * H)),\"remindAt\":$((D + 19 * H / 2)),\"tagIds\":[\"g1\"]}")}" | jq -r .ok.id)
reminder=$(q "SELECT id FROM study_reminders WHERE assignment_id = '$read_id'")
converted=$(call convert_assignment_to_event "$(to_event "$read_id" "{\"title\":\"Reading\",\"startsAt\":$((D + 14 * H)),\"remindAt\":$((D + 27 * H / 2)),\"tagIds\":[\"g2\"]}")" | jq -c .ok)
E=$(jq -r .id <<<"$converted")
expect_eq "the event" "$(jq -c '[.title, .startsAt, .remindAt, [.tags[].name]]' <<<"$converted")" \
  "[\"Reading\",$((D + 14 * H)),$((D + 27 * H / 2)),[\"new\"]]"
expect_eq "the reminder moved" "$(q "SELECT id, IFNULL(assignment_id, '-'), event_id, offset_minutes FROM study_reminders WHERE event_id = '$E'")" \
  "$reminder|-|$E|30"
expect_eq "the task is gone, with its tags" \
  "$(q "SELECT (SELECT COUNT(*) FROM study_assignments WHERE id = '$read_id'), (SELECT COUNT(*) FROM study_assignment_tags)")" "0|0"

# The record's reminder time taken away: the carried reminders go.
quiet=$(call create_assignment "{\"assignment\":$(task "{\"title\":\"Quiet\",\"dueAt\":$((D + 10 * H)),\"remindAt\":$((D + 9 * H))}")}" | jq -r .ok.id)
silent=$(call convert_assignment_to_event "$(to_event "$quiet")" | jq -c .ok)
expect_eq "no reminder left" "$(jq .remindAt <<<"$silent")|$(q "SELECT COUNT(*) FROM study_reminders WHERE event_id = '$(jq -r .id <<<"$silent")'")" \
  "null|0"
# An empty list leaves none, whatever the task had and the record asks.
bare=$(call create_assignment "{\"assignment\":$(task "{\"title\":\"Bare\",\"dueAt\":$((D + 10 * H)),\"remindAt\":$((D + 9 * H))}")}" | jq -r .ok.id)
emptied=$(call convert_assignment_to_event "$(to_event "$bare" "{\"remindAt\":$((D - H))}" '[]')" | jq -c .ok)
expect_eq "an empty list" "$(jq .remindAt <<<"$emptied")|$(q "SELECT COUNT(*) FROM study_reminders WHERE event_id = '$(jq -r .id <<<"$emptied")'")" \
  "null|0"

# An event into a task with a full list: the carried reminder equal to an
# entry stays, and the answer shows the reminders as they ended.
lab=$(call create_event "{\"event\":$(event "{\"title\":\"Lab\",\"remindAt\":$((D - H))}")}" | jq -r .ok.id)
kept=$(q "SELECT id FROM study_reminders WHERE event_id = '$lab'")
q "INSERT INTO study_calendar_sources (id, workspace_id, name, location, kind, updated_at) VALUES ('cs', 'w1', 'Feed', '/f.ics', 'file', 0);
   INSERT INTO study_calendar_items (source_id, uid, recurrence_id, event_id, baseline) VALUES ('cs', 'u1', '', '$lab', '{}')"
report=$(call convert_event_to_assignment "$(to_task "$lab" "{\"title\":\"Lab report\",\"dueAt\":$((D + 2 * H)),\"subtasks\":[{\"title\":\"Part\"}]}" '[{"offsetMinutes":60,"offsetUnit":"hours"},{"offsetMinutes":1440,"offsetUnit":"days"}]')" | jq -c .ok)
T=$(jq -r .id <<<"$report")
expect_eq "the task answers its reminder time" "$(jq -c '[.title, .dueAt, .remindAt, .parentId]' <<<"$report")" \
  "[\"Lab report\",$((D + 2 * H)),$((D + 2 * H - 24 * H)),null]"
expect_eq "the equal reminder kept its row" "$(q "SELECT COUNT(*) FROM study_reminders WHERE id = '$kept' AND assignment_id = '$T'")|$(q "SELECT COUNT(*) FROM study_reminders WHERE assignment_id = '$T'")" \
  "1|2"
expect_eq "the subtasks came under it" "$(q "SELECT title FROM study_assignments WHERE parent_id = '$T'")" "Part"
expect_eq "the event is gone; its calendar item stays, unlinked" \
  "$(q "SELECT (SELECT COUNT(*) FROM study_events WHERE id = '$lab'), IFNULL(event_id, '-') FROM study_calendar_items")" "0|-"
expect_eq "one event per create and conversion" "$(events_after "$from")" 8
session_end

# A one-day reminder counts local days: carried onto an event the day after
# a clock change, it fires at the event's wall-clock time the day before,
# 23 hours earlier, and so stays the same row. One harness per zone.
local_ms() { echo "$(($(TZ=$1 date -d "$2" +%s) * 1000))"; }
day_cases=(
  "Europe/Paris|2026-03-29 14:00|23"
  "America/New_York|2026-03-08 14:00|23"
  "UTC|2026-03-29 14:00|24"
)
for c in "${day_cases[@]}"; do
  IFS='|' read -r zone start hours <<<"$c"
  due=$(local_ms "$zone" "2026-03-20 10:00")
  at=$(local_ms "$zone" "$start")
  session_start TZ="$zone"
  day=$(call create_assignment "{\"assignment\":$(task "{\"title\":\"Day\",\"dueAt\":$due}"),\"reminders\":[{\"offsetMinutes\":1440,\"offsetUnit\":\"days\"}]}" | jq -r .ok.id)
  row=$(q "SELECT id FROM study_reminders WHERE assignment_id = '$day'")
  moved=$(call convert_assignment_to_event "$(to_event "$day" "{\"startsAt\":$at,\"remindAt\":$((at - hours * H))}")" | jq -c .ok)
  expect_eq "$zone: the day reminder stays" \
    "$(jq .remindAt <<<"$moved")|$(q "SELECT id, offset_minutes, offset_unit FROM study_reminders WHERE event_id = '$(jq -r .id <<<"$moved")'")" \
    "$((at - hours * H))|$row|1440|days"
  session_end
done
finish
