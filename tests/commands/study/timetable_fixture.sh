# Sourced by the timetable tests after tests/commands/study/study_fixture.sh,
# for one session at a time (session_start … session_end of lib.sh).

# timetable_dump: every planner table the timetable commands write, as
# sqlite3 dumps them.
timetable_dump() {
  sqlite3 "$db" ".dump study_terms study_subjects study_grades study_events study_event_tags study_reminders \
    study_time_slots study_days_off study_timetable_entries study_timetable_entry_slots study_timetable_entry_events"
}
# ms ZONE "YYYY-MM-DD HH:MM": the instant the clocks of ZONE show then.
ms() { echo $(($(TZ=$1 date -d "$2" +%s) * 1000)); }
# cmd ID NAME ARGS: one request line.
cmd() { printf '{"id":%s,"cmd":"%s","args":%s}' "$1" "$2" "$3"; }

# label LINE: "[id,cmd]" of a request line, for the failure texts.
label() { [[ $1 =~ \"id\":([0-9]+),\"cmd\":\"([a-z_]+)\" ]] && echo "[${BASH_REMATCH[1]},${BASH_REMATCH[2]}]"; }
# step LINE EVENTS: sends LINE and checks that its answer came with EVENTS
# more study-changed events; the answer is left in $QV_LINE.
QV_EVENTS_SEEN=0
step() {
  send "$1"
  QV_EVENTS_SEEN=$((QV_EVENTS_SEEN + $2))
  expect_eq "events after $(label "$1")" "$(grep -c '"event":"quorvane://study-changed"' "$QV_OUT")" "$QV_EVENTS_SEEN"
}
# change LINE: a change that succeeds, with its one event.
change() {
  step "$1" 1
  [[ $QV_LINE == *'"ok":'* ]] || fail "$(label "$1") refused: $QV_LINE"
}
# refused LINE MESSAGE: a refusal with that message that writes nothing and
# emits nothing.
refused() {
  local before
  before=$(timetable_dump)
  step "$1" 0
  expect_eq "$(label "$1"): refusal" "$(jq -r '.err.message // .err // "answered"' <<<"$QV_LINE")" "$2"
  expect_eq "$(label "$1"): nothing written" "$(timetable_dump)" "$before"
}
# ok PATH: a field of the last answer: text as it is, anything else compact.
ok() { jq -rc ".ok${1:-}" <<<"$QV_LINE"; }
