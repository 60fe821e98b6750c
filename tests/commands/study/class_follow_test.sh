#!/usr/bin/env bash
# Classes follow their term's new dates or first-week letter and their
# periods' new hours; a class whose events were changed by hand, or that no
# longer fits, refuses the whole change.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/timetable_fixture.sh"

z=Europe/Paris
d() { ms $z "$1"; }
entry() {
  cmd "$1" create_timetable_entry "{\"entry\":{\"workspaceId\":\"w1\",\"termId\":\"$2\",\"subjectId\":\"$3\",\"weekday\":$4$5}}"
}
term() {
  cmd "$1" update_term "{\"term\":{\"id\":\"$2\",\"name\":\"$3\",\"startsOn\":$(d "$4 00:00"),\"endsOn\":$(d "$5 00:00"),\"alternatesWeeks\":$6,\"weekAOffset\":$7}}"
}
slot() { cmd "$1" update_time_slot "{\"slot\":{\"id\":\"$2\",\"name\":\"$3\",\"startMinute\":$4,\"endMinute\":$5}}"; }
# events_of CLASS: id|start|end|until of its events, by start.
events_of() {
  q "SELECT ev.id || '|' || ev.starts_at || '|' || ev.ends_at || '|' || json_extract(ev.recurrence, '$.until')
     FROM study_events ev JOIN study_timetable_entry_events ee ON ee.event_id = ev.id
     WHERE ee.entry_id = '$1' ORDER BY ev.starts_at"
}
times_of() { events_of "$1" | cut -d'|' -f2- | paste -sd' '; }
ids_of() { events_of "$1" | cut -d'|' -f1 | paste -sd' '; }
edit() { q "UPDATE study_events SET $2 WHERE id IN (SELECT event_id FROM study_timetable_entry_events WHERE entry_id = '$1')"; }

q "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES
   ('s', 'w1', 'Maths', 0, 0), ('sb', 'w1', 'Biology', 0, 0), ('sd', 'w1', 'Drama', 0, 0);
   INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, created_at, updated_at) VALUES
   ('p1', 'w1', 'First', 480, 540, 0, 0), ('p2', 'w1', 'Second', 600, 660, 0, 0), ('p3', 'w1', 'Third', 720, 780, 0, 0);
   INSERT INTO study_terms (id, workspace_id, name, starts_on, ends_on, alternates_weeks, created_at, updated_at) VALUES
   ('t', 'w1', 'Autumn', $(d '2026-09-07 00:00'), $(d '2026-12-18 00:00'), 1, 0, 0),
   ('t2', 'w1', 'Winter', $(d '2027-01-04 00:00'), $(d '2027-03-26 00:00'), 0, 0, 0)"

session_start TZ=$z
change "$(entry 1 t s 0 ',"slotIds":["p1","p2"]')"
mon=$(ok .id)
change "$(entry 2 t s 1 ',"startMinute":480,"endMinute":540,"weekParity":"A"')"
week_a=$(ok .id)
change "$(entry 3 t sb 2 ',"slotIds":["p3"],"weekParity":"B"')"
week_b=$(ok .id)
change "$(entry 4 t s 4 ',"startMinute":600,"endMinute":660')"
fri=$(ok .id)
change "$(entry 5 t2 sd 3 ',"slotIds":["p3"]')"
drama=$(ok .id)
change "$(entry 6 t2 s 4 ',"startMinute":480,"endMinute":540')"
fri2=$(ok .id)
send '{"id":0,"cmd":"harness_clock","args":{"nowMs":1800000000000}}'

# A period moved to 08:15–09:15 re-plans its classes from the new hours.
before=$(ids_of "$mon")
change "$(slot 10 p1 First 495 555)"
until_=$(($(d '2026-12-19 00:00') - 1))
expect_eq "period moved" "$(times_of "$mon")" \
  "$(d '2026-09-07 08:15')|$(d '2026-09-07 09:15')|$until_ $(d '2026-09-07 10:00')|$(d '2026-09-07 11:00')|$until_"
[ "$(ids_of "$mon")" != "$before" ] || fail "period moved: the same events"
expect_eq "period moved: class time" "$(q "SELECT updated_at FROM study_timetable_entries WHERE id = '$mon'")" 1800000000000

# A week shorter: every class ends with the new last day; its fields and
# periods stay.
links=$(q "SELECT entry_id || slot_id FROM study_timetable_entry_slots ORDER BY 1")
fields=$(q "SELECT id, term_id, subject_id, weekday, week_parity, start_minute, end_minute FROM study_timetable_entries ORDER BY id")
send '{"id":0,"cmd":"harness_clock","args":{"nowMs":1800000001000}}'
change "$(term 11 t Autumn 2026-09-07 2026-12-11 true 0)"
until_=$(($(d '2026-12-12 00:00') - 1))
expect_eq "shorter: the rules end" \
  "$(q "SELECT group_concat(DISTINCT json_extract(ev.recurrence, '$.until')) FROM study_events ev
        JOIN study_timetable_entry_events ee ON ee.event_id = ev.id JOIN study_timetable_entries e ON e.id = ee.entry_id
        WHERE e.term_id = 't'")" "$until_"
expect_eq "shorter: every class" "$(q "SELECT group_concat(DISTINCT updated_at) FROM study_timetable_entries WHERE term_id = 't'")" \
  1800000001000
expect_eq "shorter: links kept" "$(q "SELECT entry_id || slot_id FROM study_timetable_entry_slots ORDER BY 1")" "$links"
expect_eq "shorter: fields kept" \
  "$(q "SELECT id, term_id, subject_id, weekday, week_parity, start_minute, end_minute FROM study_timetable_entries ORDER BY id")" \
  "$fields"

# The first week's letter alone: only the A/B classes move, by a week;
# the every-week classes keep their events, even an edited one.
edit "$mon" "updated_at = updated_at + 1"
kept="$(ids_of "$mon") $(ids_of "$fri")"
moved_ids="$(ids_of "$week_a") $(ids_of "$week_b")"
change "$(term 12 t Autumn 2026-09-07 2026-12-11 true 1)"
expect_eq "letter: every week kept" "$(ids_of "$mon") $(ids_of "$fri")" "$kept"
[ "$(ids_of "$week_a") $(ids_of "$week_b")" != "$moved_ids" ] || fail "letter: the A/B classes kept their events"
expect_eq "letter: A a week later" "$(times_of "$week_a" | cut -d'|' -f1)" "$(d '2026-09-15 08:00')"
expect_eq "letter: B a week earlier" "$(times_of "$week_b" | cut -d'|' -f1)" "$(d '2026-09-09 12:00')"
kept=$(q "SELECT group_concat(event_id) FROM (SELECT event_id FROM study_timetable_entry_events ORDER BY 1)")
change "$(term 13 t 'Autumn term' 2026-09-07 2026-12-11 true 1)"
expect_eq "a rename re-plans nothing" \
  "$(q "SELECT group_concat(event_id) FROM (SELECT event_id FROM study_timetable_entry_events ORDER BY 1)")" "$kept"
change "$(term 24 t2 Winter 2027-01-04 2027-03-26 true 0)"
expect_eq "weeks A/B switched on re-plan nothing" \
  "$(q "SELECT group_concat(event_id) FROM (SELECT event_id FROM study_timetable_entry_events ORDER BY 1)")" "$kept"

# Events changed by hand refuse new dates and new hours, single lessons'
# changes first; a rename of the period still passes.
refused "$(term 14 t Autumn 2026-09-07 2026-12-04 true 1)" \
  "“Maths” on Monday has edited classes; remove and re-place the course first. Nothing was changed."
refused "$(slot 15 p1 First 480 540)" \
  "This period is used by a course whose classes were edited; remove and re-place the course first."
change "$(slot 16 p1 'Period 1' 495 555)"
edit "$mon" "recurrence = json_set(recurrence, '$.except', json_array(starts_at))"
refused "$(term 17 t Autumn 2026-09-07 2026-12-04 true 1)" \
  "“Maths” on Monday has changes to single classes (cancelled or moved); restore those classes or remove and re-place the course first. Nothing was changed."
refused "$(slot 18 p1 First 480 540)" \
  "This period is used by a course with changes to single classes; restore those classes or remove and re-place the course first."

# No Friday any more: the Friday class cannot follow, and the term keeps its
# dates.
refused "$(term 19 t2 Winter 2027-01-04 2027-01-07 false 0)" \
  "“Maths” on Friday cannot follow this change: This semester has no Friday. Change the dates or remove the course first. Nothing was changed."
expect_eq "no Friday: old dates" "$(q "SELECT starts_on || ',' || ends_on FROM study_terms WHERE id = 't2'")" \
  "$(d '2027-01-04 00:00'),$(d '2027-03-26 00:00')"

# A class of a deleted subject cannot follow new hours, nor new dates.
q "UPDATE study_subjects SET deleted_at = 1 WHERE id = 'sd'"
refused "$(slot 20 p3 Third 720 800)" "This subject no longer exists."
expect_eq "deleted subject: the period keeps its hours" \
  "$(q "SELECT start_minute || '-' || end_minute FROM study_time_slots WHERE id = 'p3'")" 720-780
refused "$(term 21 t2 Winter 2027-01-04 2027-03-19 false 0)" \
  "“Drama” on Thursday cannot follow this change: This subject no longer exists. Change the dates or remove the course first. Nothing was changed."
session_end
finish
