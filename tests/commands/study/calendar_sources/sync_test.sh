#!/usr/bin/env bash
# A file source followed through its refreshes: untouched events follow the
# calendar, edited and deleted ones are kept unless overwriting, items that
# left it are retired; the counters of each step; a reminder is no edit and
# goes at the next refresh; an event a timetable class owns fails the whole
# refresh; an import of a known location reuses its source.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/calendar_sources/calendar_fixture.sh"

q "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s1', 'w1', 'Maths', 0, 0);
   INSERT INTO study_tags (id, workspace_id, name, created_at, updated_at) VALUES ('g1', 'w1', 'kept', 0, 0);
   INSERT INTO study_terms (id, workspace_id, name, created_at, updated_at) VALUES ('t', 'w1', 'T', 0, 0);
   INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, created_at, updated_at)
     VALUES ('c', 'w1', 't', 's1', 0, 0, 0)"
ics="$CAL/sync.ics"
# feed UID...: the calendar holds one event per UID, on its own day.
feed() {
  {
    printf 'BEGIN:VCALENDAR\r\n'
    local uid day=1
    for uid in "$@"; do
      printf 'BEGIN:VEVENT\r\nUID:%s\r\nSUMMARY:Course %s\r\nDTSTART:202501%02dT090000Z\r\nDTEND:202501%02dT100000Z\r\nEND:VEVENT\r\n' \
        "$uid" "$uid" "$day" "$day"
      day=$((day + 1))
    done
    printf 'END:VCALENDAR\r\n'
  } >"$ics"
}
event_of() { q "SELECT event_id FROM study_calendar_items WHERE uid = '$1'"; }
title_of() { q "SELECT title FROM study_events WHERE id = '$1'"; }
clock() { send "{\"id\":$1,\"cmd\":\"harness_clock\",\"args\":{\"nowMs\":$2}}"; }
# step NAME LINE COUNTS: sends LINE and checks "created updated removed preserved".
step() {
  send "$2"
  expect_eq "$1: counts" "$(jq -r '.ok | "\(.created) \(.updated) \(.removed) \(.preserved)"' <<<"$QV_LINE")" "$3"
}
plain() { refresh "$1" "$source"; }
overwrite() { refresh "$1" "$source" true; }

session_start
feed a b c
clock 1 1000
step "import" "$(imp 2 "$(at "$ics")" " Lectures ")" "3 0 0 0"
source=$(jq -r .ok.source.id <<<"$QV_LINE")
expect_eq "import: source" "$(jq -c '.ok.source | del(.id)' <<<"$QV_LINE")" \
  "$(jq -cn --arg l "$ics" '{workspaceId:"w1",name:"Lectures",location:$l,kind:"file",subjectId:null,updatedAt:1000,eventCount:3}')"
expect_eq "import: lectures" "$(q "SELECT count(*) FROM study_events WHERE event_type = 'lecture' AND created_at = 1000")" 3
a=$(event_of a) b=$(event_of b) c=$(event_of c)
baselines=$(q "SELECT uid, baseline FROM study_calendar_items ORDER BY uid")

clock 3 2000
step "unchanged" "$(plain 4)" "0 3 0 0"
expect_eq "unchanged: rewritten" "$(q "SELECT DISTINCT updated_at FROM study_events")" 2000
expect_eq "unchanged: baselines" "$(q "SELECT uid, baseline FROM study_calendar_items ORDER BY uid")" "$baselines"
expect_eq "unchanged: source time" "$(jq .ok.source.updatedAt <<<"$QV_LINE")" 2000

q "UPDATE study_events SET title = 'Mine' WHERE id = '$a'"
step "edited" "$(plain 5)" "0 2 0 1"
expect_eq "edited: kept" "$(title_of "$a")" Mine
step "edited, overwritten" "$(overwrite 6)" "0 3 0 0"
expect_eq "overwritten: the feed's title" "$(title_of "$a")" "Course a"

# A tag is an edit; a reminder is not, and the refresh drops it.
send "{\"id\":7,\"cmd\":\"set_event_tags\",\"args\":{\"eventId\":\"$b\",\"tagIds\":[\"g1\"]}}"
send "{\"id\":8,\"cmd\":\"update_event\",\"args\":{\"event\":{\"eventId\":\"$c\",\"title\":\"Course c\",\"eventType\":\"lecture\",\"startsAt\":1735894800000,\"endsAt\":1735898400000,\"remindAt\":1735891200000}}}"
expect_eq "reminder: set" "$(q "SELECT count(*) FROM study_reminders WHERE event_id = '$c'") $(q "SELECT remind_at FROM study_events WHERE id = '$c'")" "1 1735891200000"
step "tag and reminder" "$(plain 9)" "0 2 0 1"
expect_eq "tag: kept" "$(q "SELECT tag_id FROM study_event_tags WHERE event_id = '$b'")" g1
expect_eq "reminder: dropped" "$(q "SELECT count(*) FROM study_reminders WHERE event_id = '$c'")|$(q "SELECT remind_at FROM study_events WHERE id = '$c'")" "0|"

# A deleted event stays deleted, unless overwriting.
send "{\"id\":10,\"cmd\":\"delete_event\",\"args\":{\"eventId\":\"$b\"}}"
step "deleted" "$(plain 11)" "0 2 0 1"
expect_eq "deleted: not made again" "$(q "SELECT count(*) FROM study_events")|$(event_of b)" "2|"
expect_eq "deleted: count" "$(jq .ok.source.eventCount <<<"$QV_LINE")" 2
step "deleted, overwritten" "$(overwrite 12)" "1 2 0 0"
b2=$(event_of b)
[ -n "$b2" ] && [ "$b2" != "$b" ] || fail "overwritten: b has no new event ($b2)"

# Items that leave: an untouched event goes, an edited one stays (again at
# every later refresh), one the user deleted vanishes uncounted.
feed a b d
q "UPDATE study_events SET title = 'Mine' WHERE id = '$b2'"
step "left" "$(plain 13)" "1 1 1 1"
expect_eq "left: gone" "$(q "SELECT count(*) FROM study_events WHERE id = '$c'")" 0
feed a d
step "edited and left" "$(plain 14)" "0 2 0 1"
step "edited and left, again" "$(plain 15)" "0 2 0 1"
expect_eq "edited and left: kept" "$(title_of "$b2")" Mine
send "{\"id\":16,\"cmd\":\"delete_event\",\"args\":{\"eventId\":\"$a\"}}"
feed d
step "deleted and left" "$(plain 17)" "0 1 0 1"
expect_eq "deleted and left: items" "$(q "SELECT group_concat(uid, ' ') FROM (SELECT uid FROM study_calendar_items ORDER BY uid)")" "b d"
feed
step "empty" "$(plain 18)" "0 0 1 1"
step "empty, overwritten" "$(overwrite 19)" "0 0 1 0"
expect_eq "empty: source" "$(jq -c '[.ok.source.id, .ok.source.eventCount]' <<<"$QV_LINE")" "[\"$source\",0]"
expect_eq "empty: items" "$(q "SELECT count(*) FROM study_calendar_items")" 0

# A timetable class's event: neither rewritten nor retired, and nothing of
# the refresh stays.
feed x y
step "timetable: made" "$(plain 20)" "2 0 0 0"
q "INSERT INTO study_timetable_entry_events (event_id, entry_id) VALUES ('$(event_of x)', 'c')"
before=$(whole_dump)
send "$(plain 21)"
expect_eq "timetable: rewrite" "$(jq -c .err <<<"$QV_LINE")" \
  '{"code":"invalid","message":"cannot refresh a timetable-owned event"}'
feed y
send "$(overwrite 22)"
expect_eq "timetable: retire" "$(jq -r .err.message <<<"$QV_LINE")" "cannot refresh a timetable-owned event"
expect_eq "timetable: nothing written" "$(whole_dump)" "$before"

# The same location again: the same source, its new name and subject on
# every event; in another workspace, a source of its own.
feed x y
q "DELETE FROM study_timetable_entry_events"
step "again" "$(imp 23 "$(at "$ics")" Renamed w1 ',"subjectId":"s1"')" "0 2 0 0"
expect_eq "again: source" "$(jq -c '.ok.source | [.id, .name, .subjectId]' <<<"$QV_LINE")" "[\"$source\",\"Renamed\",\"s1\"]"
expect_eq "again: subject" "$(q "SELECT DISTINCT subject_id FROM study_events WHERE id IN (SELECT event_id FROM study_calendar_items)")" s1
step "other workspace" "$(imp 24 "$(at "$ics")" Other w2)" "2 0 0 0"
[ "$(jq -r .ok.source.id <<<"$QV_LINE")" != "$source" ] || fail "other workspace: the same source"

# The stored baseline byte for byte: control characters escaped, every other
# character as written, the reminder column null; and it still compares
# equal once the event holds a reminder time.
printf 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:g\r\nSUMMARY:a\001"\303\251\342\200\250\r\nDTSTART:20250106T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
  >"$CAL/golden.ics"
clock 25 5000
step "golden" "$(imp 26 "$(at "$CAL/golden.ics")" Golden w2)" "1 0 0 0"
golden=$(jq -r .ok.source.id <<<"$QV_LINE")
g=$(q "SELECT event_id FROM study_calendar_items WHERE source_id = '$golden'")
expect_eq "golden: baseline" "$(q "SELECT baseline FROM study_calendar_items WHERE source_id = '$golden'")" \
  "$(printf '{"event":{"all_day":0,"assignment_id":null,"cancellation_reason":null,"created_at":5000,"ends_at":null,'
     printf '"event_type":"lecture","grade_id":null,"id":"%s","location":null,"notes":null,"occurrence_status":null,' "$g"
     printf '"original_event_id":null,"original_occurrence_start":null,"recurrence":null,"remind_at":null,'
     printf '"starts_at":1736154000000,"subject_id":null,"title":"a\\u0001\\"\303\251\342\200\250","workspace_id":"w2"},"tags":[]}')"
q "UPDATE study_events SET remind_at = 1736150400000 WHERE id = '$g'"
step "golden: a reminder time" "$(refresh 27 "$golden")" "0 1 0 0"
session_end
expect_eq "exit" "$STATUS" 0
expect_eq "events: one per change" "$(events_in "$OUT")" 22
finish
