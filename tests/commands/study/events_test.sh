#!/usr/bin/env bash
# Study events: the field, subject and grade checks in their order, what a
# create stores (trimmed texts, the reminder its time describes, an exam's
# grade), what an update replaces and keeps, deletion, tags and the stored
# list; one study-changed event per change and none otherwise; French texts.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"

q "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at, deleted_at) VALUES
     ('s1', 'w1', 'Maths', 0, 0, NULL), ('s2', 'w2', 'Physics', 0, 0, NULL), ('s3', 'w1', 'Gone', 0, 0, 1),
     ('s4', 'w1', 'Chemistry', 0, 0, NULL);
   INSERT INTO study_tags (id, workspace_id, name, created_at, updated_at) VALUES
     ('g1', 'w1', 'beta', 0, 0), ('g2', 'w1', 'alpha', 0, 0), ('gw', 'w2', 'other', 0, 0);
   INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES
     ('a1', 'w1', 'Task', 0, 0), ('a2', 'w2', 'Other task', 0, 0)"
S=1780000000000  # a Thursday
H=3600000
dump() { sqlite3 "$db" ".dump study_events study_grades study_reminders study_event_tags"; }
# new ID EVENT [REMINDERS]: a create_event line; EVENT is the record's JSON
# without its workspace, which is w1 unless given.
new() {
  local rem=""
  [ -n "${3:-}" ] && rem=",\"reminders\":$3"
  printf '{"id":%s,"cmd":"create_event","args":{"event":%s%s}}' "$1" \
    "$(jq -c '{workspaceId: "w1"} + .' <<<"$2")" "$rem"
}
exam() { printf '{"title":"%s","eventType":"exam","startsAt":%s%s}' "$1" "$S" "${2:-}"; }
# batch LINES...: sends each line to the session and waits for its answer;
# prints what the lines produced, each answer under the id of its line.
QV_NEXT=1000
batch() {
  local from map='{}' line
  from=$(wc -l <"$QV_OUT")
  for line in "$@"; do
    QV_NEXT=$((QV_NEXT + 1))
    map=$(jq -c --arg k "$QV_NEXT" --argjson v "$(jq .id <<<"$line")" '.[$k] = $v' <<<"$map")
    send "$(sed "s/^{\"id\":[0-9]*,/{\"id\":$QV_NEXT,/" <<<"$line")"
  done
  tail -n +"$((from + 1))" "$QV_OUT" | jq -c --argjson m "$map" 'if has("id") then .id = $m[.id | tostring] else . end'
}

session_start TZ=UTC

before=$(dump)
out=$(batch "$(new 1 "$(exam '   ')")" \
  "$(new 2 "$(exam T ',"eventType":"Exam"')")" \
  "$(new 3 "$(exam T ",\"endsAt\":$((S - 1))")")" \
  "$(new 4 "$(exam T ',"subjectId":"s3"')")" \
  "$(new 5 "$(exam T ',"subjectId":"s2","grade":{"value":1,"maxValue":6,"weight":1}')")" \
  "$(new 6 "$(exam T ',"eventType":"lecture","subjectId":"s1","grade":{"value":1,"maxValue":6,"weight":1}')")" \
  "$(new 7 "$(exam T ',"subjectId":"s1","recurrence":{"freq":"daily"},"grade":{"value":1,"maxValue":6,"weight":1}')")" \
  "$(new 8 "$(exam T ',"grade":{"value":1,"maxValue":6,"weight":1}')")" \
  "$(new 9 "$(exam T ',"eventType":"lecture","grade":{"value":1,"maxValue":0,"weight":1}')")" \
  "$(new 10 "$(exam T ',"recurrence":{"freq":"daily","interval":0}')")" \
  "$(new 11 "$(exam T ',"tagIds":["g1","gw"]')")" \
  "$(new 12 "$(exam T ",\"remindAt\":$((S - H))")" '[{"offsetMinutes":90,"offsetUnit":"hours"}]')" \
  "$(new 13 '{"workspaceId":"nope","title":"T","eventType":"exam","startsAt":1}')")
cases=(
  "1|event title must not be empty"
  "2|unknown event type: Exam"
  "3|event end must not precede its start"
  "4|unknown subject: s3"
  "5|unknown subject in event workspace: s2"
  "6|grades require an exam event"
  "7|grades require a non-recurring exam event"
  "8|grades require an event subject"
  "9|grade max value must be greater than 0"
  "10|recurrence interval must be between 1 and 365"
  "11|unknown tag in this workspace: gw"
  "12|a reminder in hours must be a whole number of hours"
)
refused_in "$out" "${cases[@]}"
expect_eq "unknown workspace" "$(err_of "$out" 13 | jq -r .code)" database
expect_eq "refusals: nothing written" "$(dump)" "$before"
expect_eq "refusals: no event" "$(events_in "$out")" 0

out=$(batch '{"id":0,"cmd":"harness_clock","args":{"nowMs":1700000000000}}' \
  "$(new 1 "$(exam ' Oral ' ",\"endsAt\":$S,\"subjectId\":\"  \",\"assignmentId\":\" \",\"location\":\"\",\"notes\":\" \",\"tagIds\":[\"g1\",\"g2\",\"g1\"]")")" \
  "$(new 2 "$(exam Lab ',"subjectId":"s2","assignmentId":"a2"')")" \
  "$(new 3 "$(exam Early ",\"remindAt\":$((S - 2 * H))")")" \
  "$(new 4 "$(exam None ",\"remindAt\":$((S - 2 * H))")" '[]')" \
  "$(new 5 "$(exam '  Final  ' ',"subjectId":"s1","assignmentId":"a1","location":"Hall","allDay":true,"grade":{"value":15,"maxValue":20,"weight":2}')")")
expect_eq "create: record" "$(ok_of "$out" 1 | jq -c 'del(.id)')" \
  "{\"workspaceId\":\"w1\",\"subjectId\":null,\"subjectName\":null,\"subjectColor\":0,\"assignmentId\":null,\"gradeId\":null,\"title\":\"Oral\",\"eventType\":\"exam\",\"startsAt\":$S,\"endsAt\":$S,\"allDay\":false,\"location\":null,\"notes\":null,\"remindAt\":null,\"recurrence\":null,\"occurrence_status\":null,\"original_event_id\":null,\"original_occurrence_start\":null,\"cancellationReason\":null,\"tags\":[{\"id\":\"g2\",\"workspaceId\":\"w1\",\"name\":\"alpha\",\"color\":0},{\"id\":\"g1\",\"workspaceId\":\"w1\",\"name\":\"beta\",\"color\":0}]}"
expect_eq "create: stored" "$(q "SELECT title, subject_id IS NULL, assignment_id IS NULL, location IS NULL, notes IS NULL, created_at, updated_at FROM study_events WHERE title = 'Oral'")" \
  "Oral|1|1|1|1|1700000000000|1700000000000"
expect_eq "subject and task of another workspace without a grade" "$(ok_of "$out" 2 | jq -c '[.subjectName, .assignmentId]')" \
  '["Physics","a2"]'
expect_eq "a time two hours before: one delay in hours" \
  "$(q "SELECT r.offset_minutes || ' ' || r.offset_unit || ' ' || (r.remind_at IS NULL) || ' ' || (e.remind_at = $((S - 2 * H))) FROM study_reminders r JOIN study_events e ON e.id = r.event_id WHERE e.title = 'Early'")" \
  "120 hours 1 1"
expect_eq "an empty list: no reminder" "$(ok_of "$out" 4 | jq .remindAt) $(q "SELECT count(*) FROM study_reminders r JOIN study_events e ON e.id = r.event_id WHERE e.title = 'None'")" "null 0"
final=$(ok_of "$out" 5 | jq -r .id)
grade=$(ok_of "$out" 5 | jq -r .gradeId)
expect_eq "exam: grade" "$(q "SELECT subject_id, label, value, max_value, weight, graded_on FROM study_grades WHERE id = '$grade'")" \
  "s1|Final|15.0|20.0|2.0|$S"
expect_eq "creates: one event each" "$(events_in "$out")" 5

# Updates replace every field they carry and keep the rest.
series=$(batch "$(new 1 "$(exam Weekly ",\"eventType\":\"lecture\",\"endsAt\":$((S + H)),\"recurrence\":{\"freq\":\"weekly\"}")")" | jq -r 'select(.id? == 1) | .ok.id')
upd() { printf '{"id":%s,"cmd":"update_event","args":{"event":%s}}' "$1" "$2"; }
out=$(batch '{"id":0,"cmd":"harness_clock","args":{"nowMs":1700000009000}}' \
  "$(upd 1 "{\"eventId\":\"$final\",\"title\":\" Final exam \",\"eventType\":\"exam\",\"startsAt\":$((S + 24 * H)),\"subjectId\":\"s4\",\"grade\":{\"value\":12,\"maxValue\":20,\"weight\":1}}")" \
  "$(upd 2 "{\"eventId\":\"$final\",\"title\":\"Final\",\"eventType\":\"lecture\",\"startsAt\":$S}")" \
  "{\"id\":3,\"cmd\":\"skip_occurrence\",\"args\":{\"eventId\":\"$series\",\"occurrenceStart\":$((S + 168 * H))}}" \
  "$(upd 4 "{\"eventId\":\"$series\",\"title\":\"Weekly\",\"eventType\":\"lecture\",\"startsAt\":$((S + H)),\"endsAt\":$((S + 2 * H)),\"recurrence\":{\"freq\":\"weekly\"}}")" \
  "$(upd 5 "{\"eventId\":\"$series\",\"title\":\"Weekly class\",\"eventType\":\"lecture\",\"startsAt\":$S,\"endsAt\":$((S + H)),\"recurrence\":{\"freq\":\"weekly\",\"except\":[$((S + 168 * H))]}}")" \
  "$(upd 6 '{"eventId":"gone","title":"T","eventType":"exam","startsAt":1}')" \
  "$(upd 7 "{\"eventId\":\"$final\",\"title\":\"Final\",\"eventType\":\"exam\",\"startsAt\":$S,\"endsAt\":$((S - 1))}")")
expect_eq "update: answer" "$(ok_of "$out" 1 | jq -c '[.title, .startsAt, .location, .allDay, .assignmentId, .gradeId]')" \
  "[\"Final exam\",$((S + 24 * H)),null,false,\"a1\",\"$grade\"]"
expect_eq "update: the grade's numbers and subject only" "$(q "SELECT subject_id, label, value, max_value, weight, graded_on, updated_at FROM study_grades WHERE id = '$grade'")" \
  "s4|Final|12.0|20.0|1.0|$S|1700000009000"
expect_eq "a graded exam stays one" "$(msg_of "$out" 2)" "a graded exam must stay an exam; delete its grade first"
expect_eq "series with a skipped date keeps its timing" "$(msg_of "$out" 4)" \
  "this series has individual session changes; move individual sessions instead"
expect_eq "series: the title changes" "$(ok_of "$out" 5 | jq -r .title)" "Weekly class"
expect_eq "series: its exception is as it was" \
  "$(q "SELECT title, occurrence_status, starts_at FROM study_events WHERE original_event_id = '$series'")" \
  "Weekly|cancelled|$((S + 168 * H))"
expect_eq "unknown event" "$(msg_of "$out" 6)" "unknown event: gone"
expect_eq "update: end before start" "$(msg_of "$out" 7)" "event end must not precede its start"
expect_eq "updates: one event each" "$(events_in "$out")" 3

# Without a grade the link stays; tags, deletion and the stored list.
out=$(batch "$(upd 1 "{\"eventId\":\"$final\",\"title\":\"Final\",\"eventType\":\"exam\",\"startsAt\":$S}")" \
  "{\"id\":2,\"cmd\":\"set_event_tags\",\"args\":{\"eventId\":\"$final\",\"tagIds\":[\"g1\"]}}" \
  "{\"id\":3,\"cmd\":\"set_event_tags\",\"args\":{\"eventId\":\"$final\",\"tagIds\":[]}}" \
  '{"id":4,"cmd":"set_event_tags","args":{"eventId":"gone","tagIds":[]}}' \
  "{\"id\":5,\"cmd\":\"set_event_tags\",\"args\":{\"eventId\":\"$final\",\"tagIds\":[\"gw\"]}}" \
  "{\"id\":6,\"cmd\":\"list_events\",\"args\":{\"workspaceId\":\"w1\"}}" \
  "{\"id\":7,\"cmd\":\"list_events\",\"args\":{\"workspaceId\":\"w1\",\"fromMs\":$S,\"toMs\":$S}}" \
  "{\"id\":8,\"cmd\":\"list_events\",\"args\":{\"workspaceId\":\"w1\",\"fromMs\":$((S + 1)),\"toMs\":$S}}")
expect_eq "no grade: the link stays" "$(ok_of "$out" 1 | jq -r .gradeId)" "$grade"
expect_eq "tags set, then none" "$(ok_of "$out" 2),$(ok_of "$out" 3),$(q "SELECT count(*) FROM study_event_tags WHERE event_id = '$final'")" "null,null,0"
expect_eq "tags: unknown event" "$(msg_of "$out" 4)" "unknown event: gone"
expect_eq "tags: another workspace's" "$(msg_of "$out" 5)" "unknown tag in this workspace: gw"
expect_eq "list: every stored row, by start then title" "$(ok_of "$out" 6 | jq -c '[.[] | .title]')" \
  '["Early","Final","Lab","None","Oral","Weekly class","Weekly"]'
expect_eq "list: inclusive bounds on the row's start" "$(ok_of "$out" 7 | jq -c '[.[] | .title]')" \
  '["Early","Final","Lab","None","Oral","Weekly class"]'
expect_eq "list: bounds the wrong way round" "$(ok_of "$out" 8)" "[]"
expect_eq "changes: one event each, none for lists" "$(events_in "$out")" 3
out=$(batch "{\"id\":9,\"cmd\":\"delete_event\",\"args\":{\"eventId\":\"$series\"}}" \
  "{\"id\":10,\"cmd\":\"delete_event\",\"args\":{\"eventId\":\"$final\"}}" \
  "{\"id\":11,\"cmd\":\"delete_event\",\"args\":{\"eventId\":\"$final\"}}")
expect_eq "deleting a series keeps its exception" \
  "$(q "SELECT title, original_event_id IS NULL, occurrence_status FROM study_events WHERE original_occurrence_start IS NOT NULL")" \
  "Weekly|1|cancelled"
expect_eq "deleting an exam keeps its grade" "$(ok_of "$out" 10),$(q "SELECT label FROM study_grades WHERE id = '$grade'")" "null,Final"
expect_eq "deleted twice" "$(msg_of "$out" 11)" "unknown event: $final"
expect_eq "deletions: one event each" "$(events_in "$out")" 2

session_end
expect_eq "session: exit" "$STATUS" 0

# The French texts.
out=$(printf '%s\n' "$(new 1 "$(exam ' ')")" "$(new 2 "$(exam T ',"eventType":"Exam"')")" \
  "$(new 3 "$(exam T ",\"endsAt\":1")")" "$(new 4 "$(exam T ',"grade":{"value":1,"maxValue":6,"weight":1}')")" \
  "$(new 5 "$(exam T ',"eventType":"other","grade":{"value":1,"maxValue":6,"weight":1}')")" \
  "$(new 6 "$(exam T ',"subjectId":"s2","grade":{"value":1,"maxValue":6,"weight":1}')")" \
  "$(new 7 "$(exam T)" '[{"offsetMinutes":5,"remindAt":1}]')" "$(new 8 "$(exam T)" '[{"offsetMinutes":5,"offsetUnit":"weeks"}]')" \
  "$(new 9 "$(exam T)" '[{"offsetMinutes":527041}]')" "$(new 10 "$(exam T)" '[{"offsetMinutes":-5}]')" \
  "$(new 11 "$(exam T)" '[{"offsetMinutes":30,"offsetUnit":"hours"}]')" \
  "$(new 12 "$(exam T)" "[$(printf '{"remindAt":%s},' $(seq 10)){\"remindAt\":11}]")" \
  "$(new 13 "$(exam T ',"recurrence":{"freq":"Daily"}')")" "$(new 14 "$(exam T ',"recurrence":{"freq":"daily","interval":366}')")" \
  "$(new 15 "$(exam T ',"recurrence":{"freq":"daily","weekdays":[7]}')")" \
  "$(new 16 "$(exam T ",\"recurrence\":{\"freq\":\"daily\",\"until\":$((S - 1))}")")" | qvh LANG=fr_FR.UTF-8 2>/dev/null)
nb=$'\u00a0'
cases=(
  "1|le titre de l’événement ne doit pas être vide"
  "2|type d’événement inconnu${nb}: Exam"
  "3|la fin de l’événement ne doit pas précéder son début"
  "4|une note demande que l’événement ait une matière"
  "5|une note ne peut être liée qu’à un examen"
  "6|matière inconnue dans l’espace de travail de l’événement${nb}: s2"
  "7|un rappel est soit un délai, soit une heure"
  "8|unité de rappel inconnue${nb}: weeks"
  "9|un rappel peut être placé jusqu’à un an avant"
  "10|le délai d’un rappel ne doit pas être négatif"
  "11|un rappel en hours doit compter un nombre entier de hours"
  "12|un élément porte au plus 10 rappels"
  "13|fréquence de répétition inconnue${nb}: Daily"
  "14|l’intervalle de répétition doit être compris entre 1 et 365"
  "15|les jours de répétition vont de 0 (lundi) à 6"
  "16|la répétition ne doit pas se terminer avant le début de l’événement"
)
refused_in "$out" "${cases[@]}"
finish
