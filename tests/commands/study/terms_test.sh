#!/usr/bin/env bash
# Terms: the order of their checks, overlaps, copying another term's
# timetable, week A/B, the list order and deleting a term with its classes.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/timetable_fixture.sh"

z=Europe/Paris
d() { ms $z "$1 00:00"; }
# new ID NAME FIRST LAST [MORE]: create_term in w1.
new() {
  cmd "$1" create_term "{\"term\":{\"workspaceId\":\"w1\",\"name\":\"$2\",\"startsOn\":$3,\"endsOn\":$4${5:-}}}"
}
# upd ID TERM NAME FIRST LAST ALTERNATES OFFSET
upd() {
  cmd "$1" update_term "{\"term\":{\"id\":\"$2\",\"name\":\"$3\",\"startsOn\":$4,\"endsOn\":$5,\"alternatesWeeks\":$6,\"weekAOffset\":$7}}"
}

q "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s', 'w1', 'Maths', 0, 0);
   INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, created_at, updated_at) VALUES
   ('p1', 'w1', 'First', 480, 540, 0, 0), ('p2', 'w1', 'Second', 600, 660, 0, 0);
   INSERT INTO study_terms (id, workspace_id, name, starts_on, ends_on, alternates_weeks, created_at, updated_at) VALUES
   ('spring', 'w1', 'Spring', $(d 2026-01-05), $(d 2026-03-27), 0, 0, 0),
   ('summer', 'w1', 'Summer', $(d 2026-04-06), $(d 2026-06-26), 1, 0, 0),
   ('undated', 'w1', 'Dateless', NULL, NULL, 0, 0, 0), ('undated2', 'w1', 'Another dateless', NULL, NULL, 0, 0, 0),
   ('other', 'w2', 'Elsewhere', $(d 2026-01-05), $(d 2026-06-26), 0, 0, 0);
   INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, week_parity, start_minute,
     end_minute, created_at, updated_at) VALUES
   ('friday', 'w1', 'summer', 's', 4, NULL, 600, 660, 1, 1), ('monday', 'w1', 'summer', 's', 0, 'A', NULL, NULL, 2, 2);
   INSERT INTO study_timetable_entry_slots (entry_id, slot_id) VALUES ('monday', 'p2'), ('monday', 'p1')"

# The rules in their order, in one run: nothing written, no event.
cases=(
  "$(new 1 ' ' 10 5 ',"weekAOffset":5')|A semester needs a name."
  "$(new 2 X 10 5 ',"weekAOffset":5')|A semester ends on or after its first day."
  "$(new 3 X 10 10 ',"weekAOffset":2')|The week of the first day is week A or week B."
  "$(new 4 X "$(d 2026-06-26)" "$(d 2026-07-03)")|These dates overlap the semester “Summer”; a semester starts after the previous one ends."
  "$(new 5 X "$(d 2026-03-01)" "$(d 2026-05-01)")|These dates overlap the semester “Spring”; a semester starts after the previous one ends."
  "$(new 6 X "$(d 2026-09-07)" "$(d 2026-12-18)" ',"copyFromTermId":"nope"')|The semester to copy the timetable from no longer exists."
  "$(new 7 X "$(d 2026-09-07)" "$(d 2026-12-18)" ',"copyFromTermId":"other"')|The semester to copy the timetable from no longer exists."
  "$(new 8 X "$(d 2026-09-07)" "$(d 2026-09-10)" ',"copyFromTermId":"summer"')|This semester has no Friday."
  "$(upd 9 nope ' ' 5 1 true 0)|A semester needs a name."
  "$(upd 10 nope X "$(d 2026-03-01)" "$(d 2026-05-01)" true 0)|This semester no longer exists."
  "$(upd 11 summer Summer "$(d 2026-03-27)" "$(d 2026-06-26)" true 0)|These dates overlap the semester “Spring”; a semester starts after the previous one ends."
  "$(upd 12 summer Summer "$(d 2026-04-06)" "$(d 2026-06-26)" false 0)|Some courses of this semester are held in week A or week B; set them to every week before turning week A/B off."
  "$(cmd 13 delete_term '{"id":"nope"}')|This semester no longer exists."
)
lines=("${cases[@]%%|*}"
  '{"id":14,"cmd":"update_term","args":{"term":{"id":"summer","name":"S","startsOn":1,"endsOn":2,"alternatesWeeks":true}}}')
before=$(timetable_dump)
out=$(printf '%s\n' "${lines[@]}" | qvh TZ=$z 2>/dev/null)
refused_in "$out" "${cases[@]}"
expect_eq "argument refusal" "$(err_of "$out" 14 | jq -r .)" \
  'invalid args `term` for command `update_term`: missing field `weekAOffset`'
expect_eq "refusals: nothing written" "$(timetable_dump)" "$before"
expect_eq "refusals: no event" "$(events_in "$out")" 0

session_start TZ=$z
# A one-day term; a term from the day after another ends; a term updated
# with its own dates.
change "$(new 20 'One day' "$(d 2026-07-06)" "$(d 2026-07-06)")"
expect_eq "one day" "$(ok '| [.name, .startsOn == .endsOn, .alternatesWeeks, .weekAOffset] | tostring')" \
  '["One day",true,false,0]'
change "$(new 21 After "$(d 2026-06-27)" "$(d 2026-07-03)" ',"alternatesWeeks":true')"
after=$(ok .id)
change "$(upd 22 summer ' Summer term ' "$(d 2026-04-06)" "$(d 2026-06-26)" true 0)"
expect_eq "own dates" "$(ok | jq -c 'del(.updatedAt)')" \
  "{\"id\":\"summer\",\"workspaceId\":\"w1\",\"name\":\"Summer term\",\"startsOn\":$(d 2026-04-06),\"endsOn\":$(d 2026-06-26),\"alternatesWeeks\":true,\"weekAOffset\":0}"
change "$(upd 23 "$after" After "$(d 2026-06-27)" "$(d 2026-07-03)" false 0)"
expect_eq "A/B off without A/B classes" "$(q "SELECT alternates_weeks FROM study_terms WHERE id = '$after'")" 0

# A copy: each class again in the new dates, periods in their order, A/B
# on since a copied class has a letter.
change "$(new 24 Autumn "$(d 2026-09-07)" "$(d 2026-12-18)" ',"copyFromTermId":"summer"')"
autumn=$(ok .id)
expect_eq "copy: A/B" "$(ok .alternatesWeeks)" true
step "$(cmd 25 list_timetable_entries '{"workspaceId":"w1"}')" 0
expect_eq "copy: classes" "$(ok "| map(select(.termId == \"$autumn\") | [.weekday, .slotIds, .startMinute, .endMinute, .weekParity, (.eventIds | length)]) | tostring")" \
  '[[0,["p1","p2"],null,null,"A",2],[4,[],600,660,null,1]]'
expect_eq "copy: lessons in the new dates" \
  "$(q "SELECT group_concat(ev.starts_at) FROM (SELECT ev.starts_at FROM study_events ev
        JOIN study_timetable_entry_events ee ON ee.event_id = ev.id JOIN study_timetable_entries e ON e.id = ee.entry_id
        WHERE e.term_id = '$autumn' ORDER BY ev.starts_at) ev")" \
  "$(ms $z '2026-09-07 08:00'),$(ms $z '2026-09-07 10:00'),$(ms $z '2026-09-11 10:00')"
change "$(new 26 Winter "$(d 2027-01-04)" "$(d 2027-01-08)")"
winter=$(ok .id)
expect_eq "defaults" "$(q "SELECT alternates_weeks || week_a_offset FROM study_terms WHERE id = '$winter'")" 00

# Dated terms by first day, undated ones last by name.
step "$(cmd 27 list_terms '{"workspaceId":"w1"}')" 0
expect_eq "list" "$(ok '| map(.name) | tostring')" \
  '["Spring","Summer term","After","One day","Autumn","Winter","Another dateless","Dateless"]'
step "$(cmd 28 list_terms '{"workspaceId":"nope"}')" 0
expect_eq "list of none" "$(ok)" '[]'

# Deleting a term takes its classes and their events; a subject loses it.
q "UPDATE study_subjects SET term_id = '$autumn'"
change "$(cmd 29 delete_term "{\"id\":\"$autumn\"}")"
expect_eq "delete answer" "$(ok)" null
expect_eq "delete: no class, no event" \
  "$(q "SELECT (SELECT count(*) FROM study_timetable_entries WHERE term_id = '$autumn') || (SELECT count(*) FROM study_events)")" 00
expect_eq "delete: subject" "$(q "SELECT IFNULL(term_id, 'none') FROM study_subjects")" none
session_end
finish
