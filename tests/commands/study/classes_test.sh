#!/usr/bin/env bash
# Timetable classes under two zones: their weekly lecture events as stored,
# the order of their checks, updates that change nothing, the refusal to
# rewrite events changed by hand, deletes, and the list order.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/timetable_fixture.sh"

# entry ID TERM SUBJECT WEEKDAY [MORE]: create_timetable_entry in w1.
entry() {
  cmd "$1" create_timetable_entry "{\"entry\":{\"workspaceId\":\"w1\",\"termId\":\"$2\",\"subjectId\":\"$3\",\"weekday\":$4${5:-}}}"
}
# update ID CLASS TERM SUBJECT WEEKDAY [MORE]
update() {
  cmd "$1" update_timetable_entry "{\"entry\":{\"id\":\"$2\",\"termId\":\"$3\",\"subjectId\":\"$4\",\"weekday\":$5${6:-}}}"
}
# events_of CLASS: start|end|rule of each of its events, by start.
events_of() {
  q "SELECT ev.starts_at || '|' || ev.ends_at || '|' || ev.recurrence FROM study_events ev
     JOIN study_timetable_entry_events ee ON ee.event_id = ev.id WHERE ee.entry_id = '$1' ORDER BY ev.starts_at"
}
rule() { printf '{"freq":"weekly","interval":%s,"weekdays":[%s],"until":%s,"except":[]}' "$@"; }
own() { printf ',"startMinute":%s,"endMinute":%s%s' "$1" "$2" "${3:-}"; }

q "INSERT INTO study_subjects (id, workspace_id, name, deleted_at, created_at, updated_at) VALUES
   ('s', 'w1', 'Maths', NULL, 0, 0), ('sl', 'w1', 'maths', NULL, 0, 0), ('sa', 'w1', 'Art', NULL, 0, 0),
   ('sdel', 'w1', 'Old', 1, 0, 0), ('sw2', 'w2', 'Elsewhere', NULL, 0, 0);
   INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, created_at, updated_at) VALUES
   ('p1', 'w1', 'One', 480, 540, 0, 0), ('p2', 'w1', 'Two', 540, 600, 0, 0), ('p3', 'w1', 'Three', 630, 690, 0, 0)"

for zone in Europe/Paris America/Sao_Paulo; do
  d() { ms "$zone" "$1"; }
  until_=$(($(d '2026-12-19 00:00') - 1))
  q "DELETE FROM study_events; DELETE FROM study_terms;
     INSERT INTO study_terms (id, workspace_id, name, starts_on, ends_on, week_a_offset, created_at, updated_at) VALUES
     ('t', 'w1', 'Autumn', $(d '2026-09-07 00:00'), $(d '2026-12-18 00:00'), 0, 0, 0),
     ('a0', 'w1', 'From Sunday', $(d '2026-09-06 00:00'), $(d '2026-12-20 00:00'), 0, 0, 0),
     ('a1', 'w1', 'From Sunday, week B', $(d '2026-09-06 00:00'), $(d '2026-12-20 00:00'), 1, 0, 0),
     ('short', 'w1', 'Short', $(d '2026-09-09 00:00'), $(d '2026-09-14 00:00'), 0, 0, 0),
     ('undated', 'w1', 'Undated', NULL, NULL, 0, 0, 0), ('tw2', 'w2', 'Other', 0, 86400000, 0, 0, 0),
     ('sp', 'w1', 'Spring', $(ms America/Sao_Paulo '2018-11-04 01:00'), $(ms America/Sao_Paulo '2018-12-16 00:00'), 0, 0, 0)"
  session_start TZ=$zone
  QV_EVENTS_SEEN=0

  # Periods 08–09 and 09–10 make one event, 10:30–11:30 another; the slot
  # ids are stored sorted, once each, and listed in period order.
  change "$(entry 1 t s 1 ',"slotIds":["p3","p2","p1","p1"]')"
  c1=$(ok .id) c1_at=$(ok .updatedAt)
  expect_eq "$zone: slot ids" "$(ok .slotIds)" '["p1","p2","p3"]'
  expect_eq "$zone: slot links" "$(q "SELECT group_concat(slot_id) FROM study_timetable_entry_slots WHERE entry_id = '$c1'")" \
    "p1,p2,p3"
  expect_eq "$zone: two blocks" "$(events_of "$c1")" \
    "$(d '2026-09-08 08:00')|$(d '2026-09-08 10:00')|$(rule 1 1 $until_)
$(d '2026-09-08 10:30')|$(d '2026-09-08 11:30')|$(rule 1 1 $until_)"
  expect_eq "$zone: event ids by start" "$(ok .eventIds)" \
    "$(q "SELECT json_group_array(event_id) FROM (SELECT ee.event_id FROM study_timetable_entry_events ee
          JOIN study_events ev ON ev.id = ee.event_id WHERE ee.entry_id = '$c1' ORDER BY ev.starts_at)")"
  expect_eq "$zone: lectures" "$(q "SELECT group_concat(DISTINCT title || ':' || event_type || ':' || subject_id || ':' ||
    (created_at = updated_at)) FROM study_events")" "Maths:lecture:s:1"

  # The whole day ends at the midnight after it.
  change "$(entry 2 t s 0 "$(own 0 1440)")"
  c2=$(ok .id)
  expect_eq "$zone: whole day" "$(events_of "$c2")" \
    "$(d '2026-09-07 00:00')|$(d '2026-09-08 00:00')|$(rule 1 0 $until_)"

  # A/B from a Sunday: with week A first, Monday B the day after, Monday A
  # eight days after; the other way round with week B first.
  until_ab=$(($(d '2026-12-21 00:00') - 1))
  change "$(entry 3 a0 s 0 "$(own 480 540 ',"weekParity":"B"')")"
  c3=$(ok .id)
  change "$(entry 4 a0 s 0 "$(own 480 540 ',"weekParity":"A"')")"
  c4=$(ok .id)
  change "$(entry 5 a1 s 0 "$(own 480 540 ',"weekParity":"A"')")"
  c5=$(ok .id)
  change "$(entry 6 a1 s 0 "$(own 480 540 ',"weekParity":"B"')")"
  c6=$(ok .id)
  for c in "$c3 09-07" "$c4 09-14" "$c5 09-07" "$c6 09-14"; do
    expect_eq "$zone: A/B ${c#* }" "$(events_of "${c% *}")" \
      "$(d "2026-${c#* } 08:00")|$(d "2026-${c#* } 09:00")|$(rule 2 0 $until_ab)"
  done
  expect_eq "$zone: A/B terms alternate" \
    "$(q "SELECT group_concat(id || '=' || alternates_weeks) FROM (SELECT * FROM study_terms WHERE id IN ('t', 'a0', 'a1') ORDER BY id)")" \
    "a0=1,a1=1,t=0"

  # A term at the very end of the integers is stored; a class cannot be
  # placed in it.
  change "$(cmd 7 create_term '{"term":{"workspaceId":"w1","name":"Far","startsOn":9223372036854775807,"endsOn":9223372036854775807}}')"
  far=$(ok .id)
  expect_eq "$zone: far term" "$(q "SELECT starts_on || ',' || ends_on FROM study_terms WHERE id = '$far'")" \
    "9223372036854775807,9223372036854775807"

  # Sao Paulo skipped 00:00 to 01:00 on 2018-11-04: a Sunday 00:30 class
  # there starts at 01:30, 03:30 UTC.
  if [ "$zone" = America/Sao_Paulo ]; then
    change "$(entry 9 sp s 6 "$(own 30 90)")"
    expect_eq "skipped midnight" "$(events_of "$(ok .id)" | cut -d'|' -f1)" "$(($(date -u -d '2018-11-04T03:30Z' +%s) * 1000))"
  fi

  # The same fields, the slot ids reordered and repeated: nothing written,
  # and still one event.
  events_before=$(events_of "$c1")
  change "$(update 36 "$c1" t s 1 ',"slotIds":["p3","p1","p2","p3"]')"
  expect_eq "$zone: unchanged answer" "$(ok .updatedAt)" "$c1_at"
  expect_eq "$zone: unchanged row" "$(q "SELECT updated_at FROM study_timetable_entries WHERE id = '$c1'")" "$c1_at"
  expect_eq "$zone: unchanged events" "$(events_of "$c1")" "$events_before"

  # Events changed by hand refuse a change, the single lessons' message
  # first; a delete always passes.
  q "UPDATE study_events SET updated_at = updated_at + 1
     WHERE id IN (SELECT event_id FROM study_timetable_entry_events WHERE entry_id = '$c2')"
  refused "$(update 30 "$c2" t s 0 "$(own 60 1440)")" \
    "This course's classes were edited; remove and re-place the course before changing it."
  q "UPDATE study_events SET recurrence = json_set(recurrence, '$.except', json_array(starts_at))
     WHERE id IN (SELECT event_id FROM study_timetable_entry_events WHERE entry_id = '$c3')"
  refused "$(update 31 "$c3" a0 s 0 "$(own 480 540 ',"weekParity":"A"')")" \
    "This course has changes to single classes; restore those classes or remove and re-place the course before changing it."
  series=$(q "SELECT event_id FROM study_timetable_entry_events WHERE entry_id = '$c4'")
  first=$(d '2026-09-14 08:00')
  change "$(cmd 32 detach_occurrence "{\"eventId\":\"$series\",\"occurrenceStart\":$first,\"startsAt\":$((first + 3600000)),\"endsAt\":$((first + 7200000))}")"
  moved=$(ok .id)
  refused "$(update 33 "$c4" a0 s 0 "$(own 480 600 ',"weekParity":"A"')")" \
    "This course has changes to single classes; restore those classes or remove and re-place the course before changing it."
  change "$(cmd 34 delete_timetable_entry "{\"id\":\"$c4\"}")"
  expect_eq "$zone: delete answer" "$(ok)" null
  expect_eq "$zone: the series is gone" "$(q "SELECT count(*) FROM study_events WHERE id = '$series'")" 0
  expect_eq "$zone: the moved lesson stays" \
    "$(q "SELECT occurrence_status || ':' || IFNULL(original_event_id, 'null') || ':' || original_occurrence_start FROM study_events WHERE id = '$moved'")" \
    "moved:null:$first"
  change "$(cmd 35 delete_timetable_entry "{\"id\":\"$c2\"}")"
  expect_eq "$zone: edited class deleted" "$(q "SELECT count(*) FROM study_timetable_entries WHERE id = '$c2'")" 0

  # By weekday, then the first start (none first, own hours from 08:00
  # before a 09:00 period), subject bytes, id.
  q "INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, created_at, updated_at)
     VALUES ('zz-neither', 'w1', 't', 'sl', 4, 0, 0)"
  change "$(entry 40 t s 4 "$(own 480 540)")"
  f_own=$(ok .id)
  change "$(entry 41 t sa 4 ',"slotIds":["p2"]')"
  f_art=$(ok .id)
  change "$(entry 42 t sl 4 "$(own 540 600)")"
  f_lower=$(ok .id)
  change "$(entry 43 t s 4 "$(own 540 600)")"
  f_maths1=$(ok .id)
  change "$(entry 44 t s 4 "$(own 540 600)")"
  f_maths2=$(ok .id)
  step "$(cmd 45 list_timetable_entries '{"workspaceId":"w1"}')" 0
  maths=$(printf '"%s"\n' "$f_maths1" "$f_maths2" | LC_ALL=C sort | paste -sd,)
  expect_eq "$zone: Friday order" "$(ok '| map(select(.weekday == 4) | .id)')" \
    "[\"zz-neither\",\"$f_own\",\"$f_art\",$maths,\"$f_lower\"]"
  expect_eq "$zone: by weekday" "$(ok '| [.[].weekday] | . == sort')" true
  step "$(cmd 46 list_timetable_entries '{"workspaceId":"nope"}')" 0
  expect_eq "$zone: unknown workspace" "$(ok)" '[]'
  session_end

  # The rules in their order, in one run: each refusal writes nothing and
  # emits nothing.
  cases=(
    "$(entry 10 t s 7 ',"startMinute":480')|A class at its own hours needs a start and an end."
    "$(entry 11 nope s 7 "$(own 480 480)")|A class starts at 00:00 or later and ends after it starts, by 24:00 at the latest."
    "$(entry 12 nope s 7 "$(own 480 1441)")|A class starts at 00:00 or later and ends after it starts, by 24:00 at the latest."
    "$(entry 13 nope nope 7)|A course day is 0 (Monday) to 6 (Sunday)."
    "$(entry 14 nope nope 0 ',"weekParity":"a"')|A course is held every week, in week A or in week B."
    "$(entry 15 nope nope 0 ',"weekParity":""')|A course is held every week, in week A or in week B."
    "$(entry 16 nope nope 0)|This semester no longer exists."
    "$(entry 17 tw2 sw2 0 "$(own 480 540)")|This semester no longer exists."
    "$(entry 18 undated nope 0)|This semester needs a first and a last day."
    "$(entry 19 t sdel 0 ',"slotIds":["p1"]')|This subject no longer exists."
    "$(entry 20 t sw2 0 ',"slotIds":["p1"]')|This subject no longer exists."
    "$(entry 21 t s 0 "$(own 480 540 ',"slotIds":["p1"]')")|A course has either its own hours or periods, not both."
    "$(entry 22 t s 0)|Choose at least one period."
    "$(entry 23 t s 0 ',"slotIds":["p1","nope","p2"]')|Unknown period: nope."
    "$(entry 24 short s 1 ',"slotIds":["p1"]')|This semester has no Tuesday."
    "$(entry 25 short s 0 "$(own 480 540 ',"weekParity":"A"')")|This semester has no Monday in week A."
    "$(entry 26 "$far" s 0 "$(own 480 540)")|This date is out of range."
    "$(cmd 27 delete_timetable_entry '{"id":"nope"}')|This course is no longer in the timetable."
    "$(update 28 nope t s 0 "$(own 480 540)")|This course is no longer in the timetable."
    "$(update 29 "$c1" undated s 1 ',"slotIds":["p1","p2","p3"]')|This semester needs a first and a last day."
  )
  before=$(timetable_dump)
  out=$(printf '%s\n' "${cases[@]%%|*}" | qvh TZ="$zone" 2>/dev/null)
  refused_in "$out" "${cases[@]}"
  expect_eq "$zone: refusals: nothing written" "$(timetable_dump)" "$before"
  expect_eq "$zone: refusals: no event" "$(events_in "$out")" 0
  q "DELETE FROM study_timetable_entries"
done

out=$(printf '%s\n' "$(entry 1 short s 1 ',"slotIds":["p1"]')" | qvh LANG=fr_FR.UTF-8 TZ=America/Sao_Paulo 2>/dev/null)
expect_eq "French weekday" "$(msg_of "$out" 1)" "Ce semestre n’a pas de mardi."
finish
