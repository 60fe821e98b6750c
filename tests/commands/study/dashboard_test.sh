#!/usr/bin/env bash
# The dashboard through the command road at a fixed instant: the key order
# of the summary and of every record in it, an unknown workspace, a missing
# key, and a query that fails while the program runs.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"

N=1741770000000  # Wednesday 12 March 2025, 10:00 in Paris
M=60000
H=3600000
dash() { printf '{"id":%s,"cmd":"get_study_dashboard","args":{"workspaceId":"%s"}}' "$1" "$2"; }
keys() { jq -c "$1 | keys_unsorted" <<<"$2"; }

session_start TZ=Europe/Paris
send '{"id":1,"cmd":"harness_clock","args":{"nowMs":'$N'}}'
send '{"id":2,"cmd":"create_subject","args":{"subject":{"workspaceId":"w1","name":"Maths","coefficient":2,"color":5}}}'
subject=$(jq -r .ok.id <<<"$QV_LINE")
send '{"id":3,"cmd":"create_grade","args":{"grade":{"subjectId":"'"$subject"'","label":"Quiz","value":3,"maxValue":4,"weight":1}}}'
send '{"id":4,"cmd":"create_study_tag","args":{"workspaceId":"w1","name":"urgent","color":9}}'
tag=$(jq -r .ok.id <<<"$QV_LINE")
send '{"id":5,"cmd":"create_event","args":{"event":{"workspaceId":"w1","subjectId":"'"$subject"'","title":"Test","eventType":"exam","startsAt":'$((N + 3 * H))',"tagIds":["'"$tag"'"]},"reminders":[{"offsetMinutes":240,"offsetUnit":"minutes"}]}}'
send '{"id":6,"cmd":"create_event","args":{"event":{"workspaceId":"w1","subjectId":"'"$subject"'","title":"Class","eventType":"lecture","startsAt":'$((N + H))',"endsAt":'$((N + 2 * H))'}}}'
send '{"id":7,"cmd":"create_assignment","args":{"assignment":{"workspaceId":"w1","subjectId":"'"$subject"'","title":"Essay","kind":"homework","marker":"checkbox","priority":2,"dueAt":'$((N - H))',"tagIds":["'"$tag"'"]}}}'
send "$(dash 8 w1)"
summary=$(jq -c .ok <<<"$QV_LINE")
send "$(dash 9 nope)"
unknown=$(jq -c .ok <<<"$QV_LINE")
send '{"id":10,"cmd":"get_study_dashboard","args":{}}'
missing=$(jq -c .err <<<"$QV_LINE")
# A column the dashboard reads goes away under the running program.
q "ALTER TABLE study_assignments RENAME COLUMN due_at TO due_on"
send "$(dash 11 w1)"
broken=$QV_LINE
session_end

expect_eq "summary keys" "$(keys . "$summary")" \
  '["subjects","generalAverageRatio","openCount","overdueCount","nextClass","cancelledClasses","dueSoon","upcomingExams","reminders","pendingEvaluations"]'
expect_eq "subject keys" "$(keys '.subjects[0]' "$summary")" \
  '["id","workspaceId","name","code","teacher","coefficient","targetGrade","defaultGradeScale","rootPageId","color","gradeCount","averageRatio","updatedAt"]'
event_keys='["id","workspaceId","subjectId","subjectName","subjectColor","assignmentId","gradeId","title","eventType","startsAt","endsAt","allDay","location","notes","remindAt","recurrence","occurrence_status","original_event_id","original_occurrence_start","cancellationReason","tags"]'
expect_eq "next class keys" "$(keys .nextClass "$summary")" "$event_keys"
expect_eq "exam keys" "$(keys '.upcomingExams[0]' "$summary")" "$event_keys"
expect_eq "task keys" "$(keys '.dueSoon[0]' "$summary")" \
  '["id","workspaceId","subjectId","subjectName","subjectColor","pageId","title","description","kind","marker","sortOrder","dueAt","allDay","remindAt","status","priority","completedAt","createdAt","parentId","tags"]'
expect_eq "tag keys" "$(keys '.dueSoon[0].tags[0]' "$summary")" '["id","workspaceId","name","color"]'
reminder_keys='["kind","id","title","subjectName","subjectColor","at","overdue","assignment","event"]'
expect_eq "task entry keys" "$(keys '.reminders[0]' "$summary")" "$reminder_keys"
expect_eq "event entry keys" "$(keys '.reminders[1]' "$summary")" "$reminder_keys"
expect_eq "nested task keys" "$(jq -c '.reminders[0].assignment | keys_unsorted' <<<"$summary")" "$(keys '.dueSoon[0]' "$summary")"
expect_eq "nested event keys" "$(keys '.reminders[1].event' "$summary")" "$event_keys"
expect_eq "pending keys" "$(keys '.pendingEvaluations[0]' "$summary")" \
  '["eventId","subjectId","subjectName","subjectColor","title","startsAt","allDay","past","subjectGradeScale"]'
expect_eq "what the records say" \
  "$(jq -c '[.generalAverageRatio, .openCount, .overdueCount, .nextClass.title, .upcomingExams[0].tags[0].name,
             (.reminders | map([.kind, .title, .subjectName, .subjectColor, .at, .overdue, (.assignment != null), (.event != null)]))]' <<<"$summary")" \
  "[0.75,1,1,\"Class\",\"urgent\",[[\"assignment\",\"Essay\",\"Maths\",5,$((N - H)),true,true,false],[\"event\",\"Test\",\"Maths\",5,$((N + 3 * H)),false,false,true]]]"
expect_eq "unknown workspace" "$unknown" \
  '{"subjects":[],"generalAverageRatio":null,"openCount":0,"overdueCount":0,"nextClass":null,"cancelledClasses":[],"dueSoon":[],"upcomingExams":[],"reminders":[],"pendingEvaluations":[]}'
expect_eq "missing workspace" "$missing" \
  '"invalid args `workspaceId` for command `get_study_dashboard`: command get_study_dashboard missing required key workspaceId"'
expect_eq "failed query" "$(jq -c '[has("ok"), .err.code, (.err.message | startswith("database error: no such column"))]' <<<"$broken")" \
  '[false,"database",true]'
finish
