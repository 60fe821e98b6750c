#!/usr/bin/env bash
# One subject placed at several class times at once: all classes or none,
# the count of their lessons less days off, and the row named in a refusal.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/timetable_fixture.sh"

batch() { cmd "$1" create_timetable_entries "{\"subjectId\":\"$2\",\"termId\":\"$3\",\"rows\":$4}"; }
row() { printf '{"weekday":%s,"startMinute":%s,"endMinute":%s%s}' "$@"; }

q "INSERT INTO study_subjects (id, workspace_id, name, deleted_at, created_at, updated_at) VALUES
   ('s', 'w1', 'Maths', NULL, 0, 0), ('s2', 'w2', 'Maths', NULL, 0, 0), ('gone', 'w1', 'Old', 1, 0, 0)"
for zone in Europe/Paris America/Sao_Paulo; do
  d() { ms "$zone" "$1"; }
  # Ten weeks from a Monday to a Sunday (twice, one with a Monday off), and
  # fifteen weeks whose first week is week A.
  q "DELETE FROM study_events; DELETE FROM study_terms; DELETE FROM study_days_off;
     INSERT INTO study_terms (id, workspace_id, name, starts_on, ends_on, created_at, updated_at) VALUES
     ('ten', 'w1', 'Ten', $(d '2026-09-07 00:00'), $(d '2026-11-15 00:00'), 0, 0),
     ('off', 'w2', 'Ten', $(d '2026-09-07 00:00'), $(d '2026-11-15 00:00'), 0, 0),
     ('fifteen', 'w1', 'Fifteen', $(d '2027-01-04 00:00'), $(d '2027-04-18 00:00'), 0, 0);
     INSERT INTO study_days_off (id, workspace_id, name, starts_on, ends_on, created_at, updated_at) VALUES
     ('m', 'w2', 'Monday off', $(d '2026-09-21 00:00'), $(d '2026-09-21 00:00'), 0, 0)"

  # Refusals in one run: nothing written, no event.
  two_rows="[$(row 0 480 540),$(row 3 600 600)]"
  cases=(
    "$(batch 1 s ten '[]')|Add at least one class time."
    "$(batch 2 s nope "[$(row 0 480 540),$(row 3 600 660)]")|This semester no longer exists."
    "$(batch 3 s ten "$two_rows")|Class time 2: A class starts at 00:00 or later and ends after it starts, by 24:00 at the latest."
    "$(batch 4 s ten "[$(row 9 480 540)]")|A course day is 0 (Monday) to 6 (Sunday)."
    "$(batch 5 gone ten "[$(row 0 480 540),$(row 3 600 660)]")|Class time 1: This subject no longer exists."
    "$(batch 6 gone ten "[$(row 0 480 540)]")|This subject no longer exists."
    "$(batch 7 s ten "[$(row 0 480 540),$(row 1 480 540 ',"weekParity":"C"')]")|Class time 2: A course is held every week, in week A or in week B."
  )
  before=$(timetable_dump)
  out=$(printf '%s\n' "${cases[@]%%|*}" | qvh TZ="$zone" 2>/dev/null)
  refused_in "$out" "${cases[@]}"
  expect_eq "$zone: refusals: nothing written" "$(timetable_dump)" "$before"
  expect_eq "$zone: refusals: no event" "$(events_in "$out")" 0

  out=$(printf '%s\n' "$(batch 1 s ten "[$(row 0 480 540),$(row 3 840 900)]")" \
    "$(batch 2 s2 off "[$(row 0 480 540),$(row 3 840 900)]")" \
    "$(batch 3 s fifteen "[$(row 0 600 660 ',"weekParity":"A"')]")" | qvh TZ="$zone" 2>/dev/null)
  expect_eq "$zone: ten weeks" "$(ok_of "$out" 1 | jq -c '[.sessionCount, .firstAt, .lastAt]')" \
    "[20,$(d '2026-09-07 08:00'),$(d '2026-11-12 14:00')]"
  expect_eq "$zone: in row order" "$(ok_of "$out" 1 | jq -c '[.entries[] | [.weekday, .startMinute, .endMinute, .slotIds]]')" \
    '[[0,480,540,[]],[3,840,900,[]]]'
  expect_eq "$zone: a Monday off" "$(ok_of "$out" 2 | jq -c '[.sessionCount, .firstAt, .lastAt]')" \
    "[19,$(d '2026-09-07 08:00'),$(d '2026-11-12 14:00')]"
  expect_eq "$zone: the Monday's rule stays" \
    "$(q "SELECT json_extract(recurrence, '$.except') || json_extract(recurrence, '$.interval') FROM study_events
          WHERE id = '$(ok_of "$out" 2 | jq -r '.entries[0].eventIds[0]')'")" "[]1"
  expect_eq "$zone: week A of fifteen" "$(ok_of "$out" 3 | jq -c '[.sessionCount, .firstAt, .lastAt]')" \
    "[8,$(d '2027-01-04 10:00'),$(d '2027-04-12 10:00')]"
  expect_eq "$zone: A/B on" "$(q "SELECT alternates_weeks FROM study_terms WHERE id = 'fifteen'")" 1
  expect_eq "$zone: one event each" "$(events_in "$out")" 3
  q "DELETE FROM study_timetable_entries"
done
finish
