#!/usr/bin/env bash
# The reminder loop of the harness against a fake notification server: what
# the first pass of a start shows, marks and sends, the daily pending-grades
# notice under a faked clock, the settings, the close and its cancel.
if [ -z "${QV_INNER:-}" ]; then
  QV_INNER=1 exec dbus-run-session -- bash "$0"
fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/reminder_scheduler/reminder_lib.sh"
export TZ=Europe/Paris

start_mock
first_run

# --- Due, missed, too late: one start, one pass.
now=$(now_ms)
event e1 "$W1" $((now + 9 * MINUTE))
delay r1 e1 10
task t1 "$W1" $((now - HOUR))
fixed r2 t1 $((now - 3 * HOUR))
task t2 "$W1" NULL
fixed r3 t2 $((now - 2 * HOUR))
task t3 "$W1" NULL
fixed r4 t3 $((now - 25 * HOUR))
start
payload=$(due_event)
expect_eq "pass: notices" "$(jq -c '[.[] | .kind]' <<<"$payload")" '["missed","due"]'
expect_eq "pass: missed" "$(jq -c '.[0] | [.count, [.reminders[].reminderId]]' <<<"$payload")" '[2,["r2","r3"]]'
expect_eq "pass: due" "$(jq -c '.[1].reminder | [.reminderId, .itemKind, .itemId, .title, .at]' <<<"$payload")" \
  "[\"r1\",\"event\",\"e1\",\"Event e1\",$((now - MINUTE))]"
expect_eq "pass: two notifications" "$(notify_count)" 2
notify_calls | head -1 | grep -qF '"2 reminders missed" "Task t1, Task t2"' || fail "pass: the missed notification"
grep -qF "INFO  backend: reminders-due: 2 notification(s)" "$QV_ERR" || fail "pass: the event line"
expect_eq "pass: marked" "$(fired r1),$(fired r2),$(fired r3)" "$((now - MINUTE)),$((now - 3 * HOUR)),$((now - 2 * HOUR))"
expect_eq "pass: 25 hours late" "$(fired r4)" none
stopped "pass"

# The next start's pass reports none of them again.
start
expect_eq "again: no notification" "$(notify_count)" 2
grep -q '"reminders-due"' "$QV_OUT" && fail "again: an event"
expect_eq "again: 25 hours late" "$(fired r4)" none
# A cancelled close (the restart finds no version it can start) starts a
# new loop, which runs a pass at once.
stage_newer_version broken
send '{"id":1,"cmd":"harness_restart_into_newer","args":{}}'
await '.event? == "quorvane://close-cancelled"'
wait_until "a second loop" test "$(grep -c 'DEBUG backend: reminder loop started' "$QV_ERR")" -ge 2
wait_until "its pass" test "$(grep -c 'DEBUG backend: reminder pass done' "$QV_ERR")" -ge 2
stopped "restart"
rm -rf "$XDG_DATA_HOME/app.quorvane.desktop/app"

# --- Notifications switched off: the event all the same; "False" is on.
sql "DELETE FROM study_reminders"
for value in false False; do
  now=$(now_ms)
  before=$(notify_count)
  fixed "off$value" t2 $((now - MINUTE))
  setting reminders.systemNotifications "$value"
  start
  expect_eq "$value: the event" "$(due_event | jq -c '[.[] | .reminder.reminderId]')" "[\"off$value\"]"
  case $value in
    false)
      expect_eq "$value: no notification" "$(notify_count)" "$before"
      grep -qF "INFO  backend: 1 reminder notification(s) not shown: notifications are off" "$QV_ERR" ||
        fail "$value: the off line" ;;
    *) expect_eq "$value: a notification" "$(notify_count)" $((before + 1)) ;;
  esac
  stopped "$value"
done
sql "DELETE FROM settings WHERE key = 'reminders.systemNotifications'"

# --- A due reminder and a past exam, while the day cannot be remembered:
# the reminder is shown and marked, the pass warns once.
now=$(now_ms)
fixed r5 t2 $((now - MINUTE))
event x1 "$W1" 1000 Maths
sql "UPDATE study_events SET event_type = 'exam' WHERE id = 'x1';
     CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'study.pendingGradeRemindedOn'
     BEGIN SELECT RAISE(ABORT, 'no room for the day'); END"
before=$(notify_count)
start
expect_eq "grades refused: the event" "$(due_event | jq -c '[.[] | .kind]')" '["due"]'
expect_eq "grades refused: shown" "$(notify_count)" $((before + 1))
expect_eq "grades refused: marked" "$(fired r5)" $((now - MINUTE))
expect_eq "grades refused: one warning" \
  "$(grep -c 'WARN  backend: cannot scan the due reminders: database error: no room for the day' "$QV_ERR")" 1
stopped "grades refused"
sql "DROP TRIGGER refuse"

# --- Two past exams, once a local day: 23:50, 23:55, then midnight.
event x2 "$W2" 2000 Physics
sql "UPDATE study_events SET event_type = 'exam' WHERE id = 'x2'"
for at in "2025-02-03 23:50:00" "2025-02-03 23:55:00" "2025-02-04 00:00:00"; do
  before=$(notify_count)
  start FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -m "$at"
  case $at in
    *23:55*)
      expect_eq "$at: nothing" "$(notify_count)" "$before"
      grep -q '"reminders-due"' "$QV_OUT" && fail "$at: an event" ;;
    *)
      expect_eq "$at: the event" "$(due_event | jq -c '.[0] | [.kind, .count, .titles, .workspace_id]')" \
        '["pendingGrades",2,["Event x1","Event x2"],null]'
      notify_calls | tail -1 | grep -qF '"Grades to enter: 2" "Event x1, Event x2"' || fail "$at: the notification" ;;
  esac
  stopped "$at"
done
expect_eq "the day remembered" "$(sql "SELECT value FROM settings WHERE key = 'study.pendingGradeRemindedOn'")" \
  2025-02-04
finish
