#!/usr/bin/env bash
# Grades: the choice of the maximum, the value checks, trimming, the list
# order, delete then restore with the exam that carried the grade, and the
# tie to an exam, one occurrence of a repeating one included.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/timetable_fixture.sh"

q "INSERT INTO study_subjects (id, workspace_id, name, default_grade_scale, created_at, updated_at) VALUES
   ('s20', 'w1', 'Maths', 20, 0, 0), ('sn', 'w1', 'Music', NULL, 0, 0), ('so', 'w1', 'Order', NULL, 0, 0)"
# new ID FIELDS: create_grade with a grade of its own fields.
new() { printf '{"id":%s,"cmd":"create_grade","args":{"grade":{%s}}}' "$1" "$2"; }
setting() { printf '{"id":%s,"cmd":"set_setting","args":{"key":"study.gradeScale","value":"%s"}}' "$1" "$2"; }
grades_dump() { q "SELECT * FROM study_grades ORDER BY id"; q "SELECT id, updated_at FROM study_subjects ORDER BY id"; }

# The maximum: the given one, the subject's scale, the setting when it is
# one of the offered scales, else 6.
session_start
send "$(new 1 '"subjectId":"sn","label":"A","value":3,"weight":1')"
send "$(setting 2 10)"
send "$(new 3 '"subjectId":"sn","label":"B","value":3,"weight":1')"
send "$(new 4 '"subjectId":"s20","label":"C","value":18,"weight":1')"
send "$(new 5 '"subjectId":"s20","label":"D","value":3,"maxValue":8,"weight":1')"
send "$(setting 6 15)"
send "$(new 7 '"subjectId":"sn","label":"E","value":3,"weight":1')"
send "$(setting 8 20.0)"
send "$(new 9 '"subjectId":"sn","label":"F","value":3,"weight":1')"
session_end
scales=()
for i in 1 3 4 5 7 9; do scales+=("$(ok_of "$OUT" $i | jq -r .maxValue)"); done
expect_eq "scale chain" "${scales[*]}" "6 10 20 8 6 6"
grade=$(ok_of "$OUT" 1 | jq -r .id)

# Refusals write nothing, touch no subject and emit nothing.
q "UPDATE study_grades SET comment = 'old' WHERE id = '$grade'"
upd() { printf '{"id":%s,"cmd":"update_grade","args":{"grade":{"gradeId":"%s","label":"%s","value":%s,"maxValue":%s,"weight":%s}}}' "$@"; }
before=$(grades_dump)
out=$(run "$(new 1 '"subjectId":"s20","label":"A","value":-1,"maxValue":0,"weight":1')" \
  "$(new 2 '"subjectId":"s20","label":"A","value":-1,"weight":-1')" \
  "$(new 3 '"subjectId":"s20","label":"A","value":1,"weight":-0.5')" \
  "$(new 4 '"subjectId":"s20","label":" \t ","value":-1,"maxValue":0,"weight":1')" \
  "$(new 5 '"subjectId":"s20","label":"Exam","value":1,"weight":1,"eventId":" e1 "')" \
  "$(new 6 '"subjectId":"nope","label":"A","value":1,"weight":1')" \
  "$(upd 7 "$grade" '  ' 1 6 1)" "$(upd 8 nope A 1 6 1)" "$(upd 9 "$grade" A 1 -6 1)" \
  '{"id":10,"cmd":"get_grade","args":{"gradeId":"nope"}}' '{"id":11,"cmd":"delete_grade","args":{"gradeId":"nope"}}' \
  '{"id":12,"cmd":"restore_grade","args":{"grade":{"id":"r","subjectId":"sn","label":"R","value":1,"maxValue":0,"weight":1,"createdAt":5}}}')
cases=(
  "1|grade max value must be greater than 0"
  "2|grade value must not be negative"
  "3|grade weight must not be negative"
  "4|grade label must not be empty"
  "5|unknown event: e1"
  "7|grade label must not be empty"
  "8|unknown grade: nope"
  "9|grade max value must be greater than 0"
  "10|unknown grade: nope"
  "11|unknown grade: nope"
  "12|grade max value must be greater than 0"
)
refused_in "$out" "${cases[@]}"
expect_eq "unknown subject" "$(err_of "$out" 6 | jq -r .code)" database
expect_eq "refusals: nothing written" "$(grades_dump)" "$before"
expect_eq "refusals: no event" "$(events_in "$out")" 0

# Above its maximum, trimmed text, a blank exam id, an update that clears
# the comment, and a restore that keeps its text as sent.
out=$(run '{"id":0,"cmd":"harness_clock","args":{"nowMs":1700000000000}}' \
  "$(new 1 '"subjectId":"s20","label":" Test ","value":25,"weight":2,"gradedOn":86400000,"comment":"  well done ","eventId":"  "')" \
  "$(new 2 '"subjectId":"sn","label":"Quiz","value":0,"weight":0,"comment":"   "')" \
  "$(upd 3 "$grade" ' Redo ' 5.5 6 2)" \
  '{"id":4,"cmd":"restore_grade","args":{"grade":{"id":"r","subjectId":"sn","label":"  ","value":1,"maxValue":6,"weight":1,"createdAt":5,"comment":" c "}}}' \
  "{\"id\":5,\"cmd\":\"get_grade\",\"args\":{\"gradeId\":\"$grade\"}}")
expect_eq "25 of 20" "$(ok_of "$out" 1 | jq -c 'del(.id)')" \
  '{"subjectId":"s20","label":"Test","value":25,"maxValue":20,"weight":2,"gradedOn":86400000,"comment":"well done","createdAt":1700000000000}'
expect_eq "25 of 20: stored" "$(q "SELECT value || '/' || max_value || '|' || updated_at FROM study_grades WHERE id = '$(ok_of "$out" 1 | jq -r .id)'")" \
  "25.0/20.0|1700000000000"
expect_eq "blank comment" "$(ok_of "$out" 2 | jq -c '[.value, .weight, .comment]')" '[0,0,null]'
expect_eq "update" "$(ok_of "$out" 3 | jq -c 'del(.createdAt)')" \
  "{\"id\":\"$grade\",\"subjectId\":\"sn\",\"label\":\"Redo\",\"value\":5.5,\"maxValue\":6,\"weight\":2,\"gradedOn\":null,\"comment\":null}"
expect_eq "update: get" "$(ok_of "$out" 5)" "$(ok_of "$out" 3)"
expect_eq "restore: as sent" "$(ok_of "$out" 4)" \
  '{"id":"r","subjectId":"sn","label":"  ","value":1,"maxValue":6,"weight":1,"gradedOn":null,"comment":" c ","createdAt":5}'
expect_eq "subjects touched" "$(q "SELECT group_concat(id || '=' || updated_at, ' ') FROM (SELECT * FROM study_subjects ORDER BY id)")" \
  "s20=1700000000000 sn=1700000000000 so=0"
expect_eq "changes: one event each" "$(events_in "$out")" 4

# The newest grading day first, an undated grade at its creation time; then
# the later creation, then id.
day=1700006400000
q "INSERT INTO study_grades (id, subject_id, label, value, max_value, weight, graded_on, created_at, updated_at) VALUES
   ('yesterday', 'so', 'x', 1, 6, 1, $((day - 86400000)), $((day + 5000)), 0),
   ('today', 'so', 'x', 1, 6, 1, $day, $((day + 1000)), 0), ('today2', 'so', 'x', 1, 6, 1, $day, $((day + 2000)), 0),
   ('undated', 'so', 'x', 1, 6, 1, NULL, $((day + 3000)), 0),
   ('tie-b', 'so', 'x', 1, 6, 1, 5, 5, 0), ('tie-a', 'so', 'x', 1, 6, 1, 5, 5, 0)"

# Delete hands back the exam with the smallest id; restore brings the grade
# back under its id and time and relinks that exam while it has no grade.
q "INSERT INTO study_events (id, workspace_id, subject_id, grade_id, title, event_type, starts_at, created_at, updated_at) VALUES
   ('eb', 'w1', 'sn', '$grade', 'Exam', 'exam', 0, 0, 1), ('ea', 'w1', 'sn', '$grade', 'Exam', 'exam', 0, 0, 1)"
created=$(q "SELECT created_at FROM study_grades WHERE id = '$grade'")
links() { q "SELECT group_concat(id || '=' || IFNULL(grade_id, '') || ':' || updated_at, ' ') FROM (SELECT * FROM study_events ORDER BY id)"; }
session_start
send '{"id":1,"cmd":"list_grades","args":{"subjectId":"so"}}'
order=$(jq -c '[.ok[].id]' <<<"$QV_LINE")
send '{"id":0,"cmd":"harness_clock","args":{"nowMs":1700000009000}}'
send "{\"id\":2,\"cmd\":\"delete_grade\",\"args\":{\"gradeId\":\"$grade\"}}"
deleted=$(jq -c .ok <<<"$QV_LINE")
unlinked=$(links)
send "{\"id\":3,\"cmd\":\"restore_grade\",\"args\":{\"grade\":$deleted}}"
restored=$(jq -c .ok <<<"$QV_LINE")
relinked=$(links)
send "{\"id\":4,\"cmd\":\"restore_grade\",\"args\":{\"grade\":$deleted}}"
again=$(jq -c .err.code <<<"$QV_LINE")
send "{\"id\":5,\"cmd\":\"delete_grade\",\"args\":{\"gradeId\":\"$grade\"}}"
q "UPDATE study_events SET grade_id = 'r', updated_at = 2 WHERE id = 'ea'"
send "{\"id\":6,\"cmd\":\"restore_grade\",\"args\":{\"grade\":$(jq -c .ok <<<"$QV_LINE")}}"
alone=$(jq -c .ok.id <<<"$QV_LINE")
session_end
expect_eq "list order" "$order" '["undated","today2","today","yesterday","tie-a","tie-b"]'
expect_eq "delete: record" "$deleted" \
  "{\"id\":\"$grade\",\"subjectId\":\"sn\",\"label\":\"Redo\",\"value\":5.5,\"maxValue\":6,\"weight\":2,\"gradedOn\":null,\"comment\":null,\"createdAt\":$created,\"eventId\":\"ea\"}"
expect_eq "delete: exams unlinked" "$unlinked" "ea=:1 eb=:1"
expect_eq "restore: same grade" "$restored" "$(jq -c 'del(.eventId)' <<<"$deleted")"
expect_eq "restore: exam relinked" "$relinked" "ea=$grade:1700000009000 eb=:1"
expect_eq "restore twice" "$again" '"database"'
expect_eq "regraded exam: grade back alone" "$alone" "\"$grade\""
expect_eq "regraded exam keeps its grade" "$(links)" "ea=r:2 eb=:1"

# Tied to an exam: a single event (an occurrence's own row included) is
# linked itself, of any type and workspace; a repeating one through the row
# of the graded occurrence, which its start then leaves out of the series.
z=Europe/Paris
first=$(ms $z '2026-09-07 09:00') second=$(ms $z '2026-09-14 09:00')
q "INSERT INTO study_events (id, workspace_id, subject_id, title, event_type, starts_at, ends_at, recurrence, created_at, updated_at) VALUES
   ('series', 'w1', 'sn', 'Quiz', 'exam', $first, $((first + 5400000)),
    '{\"freq\":\"weekly\",\"interval\":1,\"weekdays\":[],\"until\":null,\"except\":[]}', 0, 0),
   ('single', 'w1', 'sn', 'Final', 'exam', $first, NULL, NULL, 0, 0),
   ('talk', 'w2', NULL, 'Talk', 'lecture', $first, NULL, NULL, 0, 0)"
exam() { new "$1" "\"subjectId\":\"sn\",\"label\":\"Q\",\"value\":4,\"weight\":1$2"; }
session_start TZ=$z
send '{"id":0,"cmd":"harness_clock","args":{"nowMs":1800000000000}}'
refused "$(exam 1 ',"eventId":"series"')" "grades require a non-recurring exam event"
refused "$(exam 2 ",\"eventId\":\"series\",\"occurrenceStart\":$((second + 1))")" "not an occurrence of this series"
refused "$(exam 3 ',"eventId":"nope","occurrenceStart":5')" "unknown event: nope"
change "$(exam 4 ",\"eventId\":\" series \",\"occurrenceStart\":$second")"
graded=$(ok .id)
occurrence=$(q "SELECT id FROM study_events WHERE original_event_id = 'series'")
expect_eq "the occurrence's row carries the grade" "$(q "SELECT grade_id FROM study_events WHERE id = '$occurrence'")" "$graded"
# A cancelled occurrence graded stays cancelled.
third=$((second + 7 * 86400000))
change "{\"id\":8,\"cmd\":\"skip_occurrence\",\"args\":{\"eventId\":\"series\",\"occurrenceStart\":$third}}"
change "$(exam 9 ",\"eventId\":\"series\",\"occurrenceStart\":$third")"
expect_eq "a cancelled occurrence graded" \
  "$(q "SELECT occurrence_status || ' ' || (grade_id = '$(ok .id)') FROM study_events WHERE original_event_id = 'series' AND original_occurrence_start = $third")" \
  "cancelled 1"
change "$(exam 5 ",\"eventId\":\"$occurrence\"")"
regraded=$(ok .id)
change "$(exam 6 ',"eventId":"single"')"
single=$(ok .id)
change "$(exam 7 ',"eventId":"talk"')"
talk=$(ok .id)
session_end
expect_eq "occurrence graded" \
  "$(q "SELECT occurrence_status || ' ' || original_occurrence_start || ' ' || starts_at || ' ' || ends_at FROM study_events WHERE id = '$occurrence'")" \
  "moved $second $second $((second + 5400000))"
expect_eq "the series leaves them out" "$(q "SELECT json_extract(recurrence, '$.except') FROM study_events WHERE id = 'series'")" "[$second,$third]"
expect_eq "graded rows" "$(q "SELECT group_concat(id || '=' || IFNULL(grade_id, '') || ':' || updated_at, ' ') FROM
    (SELECT * FROM study_events WHERE id IN ('$occurrence', 'single', 'talk') ORDER BY title)")" \
  "single=$single:1800000000000 $occurrence=$regraded:1800000000000 talk=$talk:1800000000000"
expect_eq "the first grade of the occurrence stays with its subject" "$(q "SELECT count(*) FROM study_grades WHERE id = '$graded'")" 1
finish
