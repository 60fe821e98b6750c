#!/usr/bin/env bash
# Reminder notifications of the harness against a fake notification server:
# the test notification, markup in the body, clicks from the server and from
# others, and what no server and no bus give.
if [ -z "${QV_INNER:-}" ]; then
  QV_INNER=1 exec dbus-run-session -- bash "$0"
fi
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/reminder_scheduler/reminder_lib.sh"

opens() { jq -cR 'fromjson? | select(.event? == "reminder-open")' "$QV_OUT" | wc -l | tr -d ' '; }
nth_open() { jq -cR 'fromjson? | select(.event? == "reminder-open") | .payload' "$QV_OUT" | sed -n "$1p"; }
clicked_lines() { grep -c "INFO  backend: reminder notification clicked: " "$QV_ERR"; }
# The unique names of the harness's own connections to the bus.
harness_names() {
  local name pid
  for name in $(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.ListNames | grep -o "':[0-9.]*'" | tr -d "'"); do
    pid=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | grep -o '[0-9]\+' | tail -1)
    [ "$pid" = "$QV_PID" ] && echo "$name"
  done
}
# Each Notify the server logged came right after a GetCapabilities.
capabilities_first() {
  awk '/ Notify / && prev !~ / GetCapabilities$/ { bad = 1 } { prev = $0 } END { exit bad }' "$NOTIFY_LOG"
}
# take N: the answer of take_reminder_open as request N.
take() {
  send "{\"id\":$1,\"cmd\":\"take_reminder_open\",\"args\":{}}"
  jq -c .ok <<<"$QV_LINE"
}

start_mock
first_run

# --- One start: a missed notice over two workspaces, an event whose subject
# holds markup, a task without a time; then the test notification.
now=$(now_ms)
start_at=$((now + 9 * MINUTE))
task t1 "$W1" NULL
fixed r1 t1 $((now - 3 * HOUR))
task t2 "$W2" NULL
fixed r2 t2 $((now - 2 * HOUR))
event e1 "$W1" "$start_at" "A <b> & C"
sql "UPDATE study_events SET title = 'Lab <i>' WHERE id = 'e1'"
delay r3 e1 10
task t3 "$W1" NULL
fixed r4 t3 $((now - 30000))
base=$(notify_count)
missed=$((base + 1)) lab=$((base + 2)) plain=$((base + 3)) test_id=$((base + 4))
start
due_event >/dev/null
expect_eq "three notifications" "$(notify_count)" $((base + 3))
notify_calls | sed -n "${lab}p" | grep -qF '"Lab <i>" "A &lt;b&gt; &amp; C · Starts ' ||
  fail "markup: the body is escaped, the title is not: $(notify_calls | sed -n "${lab}p")"

send '{"id":1,"cmd":"send_test_notification","args":{}}'
expect_eq "test: answer" "$QV_LINE" '{"id":1,"ok":null}'
notify_calls | tail -1 | grep -qF 'Notify "Quorvane" 0 "" "Quorvane notifications work" "Reminders will appear like this." ["default", "Open"] {} -1' ||
  fail "test: the English texts: $(notify_calls | tail -1)"
send '{"id":2,"cmd":"set_setting","args":{"key":"language","value":"fr"}}'
send '{"id":3,"cmd":"send_test_notification","args":{}}'
expect_eq "test in French: answer" "$QV_LINE" '{"id":3,"ok":null}'
notify_calls | tail -1 | grep -qF '"Les notifications de Quorvane fonctionnent" "Les rappels apparaîtront ainsi." ["default", "Ouvrir"]' ||
  fail "test: the French texts"
capabilities_first || fail "a Notify without GetCapabilities before it"
# The loop asked once, each test asked again.
expect_eq "test: permission lines" "$(grep -c 'INFO  backend: notification permission: Granted' "$QV_ERR")" 3

# A click on the event's notification: its target waits for the interface.
expect_eq "nothing pending" "$(take 4)" null
click "$lab"
wait_until "the first reminder-open" test "$(opens)" -ge 1
item="{\"kind\":\"item\",\"workspaceId\":\"$W1\",\"itemKind\":\"event\",\"itemId\":\"e1\",\"at\":$start_at}"
expect_eq "click: event" "$(nth_open 1)" "$item"
grep -qF "INFO  backend: reminder notification clicked: Item { workspace_id: $W1, item_kind: event, item_id: e1, at: $start_at }" \
  "$QV_ERR" || fail "click: the log line"
expect_eq "click: taken" "$(take 5)" "$item"
expect_eq "click: taken once" "$(take 6)" null
# Two clicks before the interface looks: the second one counts.
click "$lab"
click "$plain"
wait_until "two more reminder-open" test "$(opens)" -ge 3
expect_eq "two clicks: the second" "$(take 7)" \
  "{\"kind\":\"item\",\"workspaceId\":\"$W1\",\"itemKind\":\"assignment\",\"itemId\":\"t3\",\"at\":null}"

# Ignored: a foreign sender, an unknown id, the test notification, another
# action, and a notification the server closed. A click that counts comes
# after them all.
gdbus emit --session -o /org/freedesktop/Notifications -s org.freedesktop.Notifications.ActionInvoked \
  "uint32 $lab" "'default'" || fail "the foreign signal"
# Sent to the harness's own connections, a signal is not filtered by the bus.
names=$(harness_names)
[ -n "$names" ] || fail "no connection of the harness on the bus"
for name in $names; do
  gdbus emit --session --dest "$name" -o /org/freedesktop/Notifications \
    -s org.freedesktop.Notifications.ActionInvoked "uint32 $lab" "'default'" || fail "the foreign signal to $name"
done
click $((base + 99))
click "$test_id"
click "$lab" other
mock_signal NotificationClosed uu "[<uint32 $plain>, <uint32 2>]"
click "$plain"
click "$missed"
wait_until "the missed notice's reminder-open" test "$(opens)" -ge 4
expect_eq "missed over two workspaces" "$(nth_open 4)" '{"kind":"dashboard","workspaceId":null}'
expect_eq "ignored: no more events" "$(opens)" 4
expect_eq "ignored: no more lines" "$(clicked_lines)" 4
expect_eq "missed: taken" "$(take 8)" '{"kind":"dashboard","workspaceId":null}'
stopped "clicks"

# --- Past 256 notifications the oldest ones' targets are forgotten: 260
# reminders on time, the latest fire time last.
now=$(now_ms)
sql "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 25)
     INSERT INTO study_assignments (id, workspace_id, title, due_at, created_at, updated_at)
     SELECT 'many' || i, '$W1', 'Many ' || i, NULL, 0, 0 FROM n;
     WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 259)
     INSERT INTO study_reminders (id, assignment_id, remind_at, created_at)
     SELECT printf('m%03d', i), 'many' || (i % 26), $now - 1000 - i, 0 FROM n"
base=$(notify_count)
start
expect_eq "260: one event" "$(due_event | jq length)" 260
expect_eq "260: shown" "$(notify_count)" $((base + 260))
# The fourth (m256, of task many22) is forgotten, the fifth (m255, of
# task many21) is kept.
click $((base + 4))
click $((base + 5))
wait_until "the kept one's reminder-open" test "$(opens)" -ge 1
expect_eq "260: the fifth" "$(nth_open 1 | jq -r .itemId)" many21
expect_eq "260: one click followed" "$(opens),$(clicked_lines)" 1,1
stopped "260"
sql "DELETE FROM study_reminders WHERE id LIKE 'm%'"

# --- A server without markup gets the body as it is.
stop_mock
start_mock "body actions"
now=$(now_ms)
event e2 "$W1" $((now + 9 * MINUTE)) "A <b> & C"
delay r5 e2 10
start
due_event >/dev/null
notify_calls | tail -1 | grep -qF '"Event e2" "A <b> & C · ' || fail "no markup: $(notify_calls | tail -1)"
stopped "no markup"

# --- No server: the test fails with the bus's text, the event still goes.
stop_mock
now=$(now_ms)
fixed r6 t3 $((now - 30000))
start
expect_eq "no server: the event" "$(due_event | jq -c '[.[].reminder.reminderId]')" '["r6"]'
grep -qF "WARN  backend: cannot show a reminder notification: The name org.freedesktop.Notifications was not provided" \
  "$QV_ERR" || fail "no server: the warning"
send '{"id":1,"cmd":"send_test_notification","args":{}}'
expect_eq "no server: test" "$(jq -c .err <<<"$QV_LINE")" \
  '{"code":"invalid","message":"The name org.freedesktop.Notifications was not provided by any .service files"}'
stopped "no server"

# --- No bus: the same, and setup could not listen to clicks.
now=$(now_ms)
fixed r7 t3 $((now - 30000))
start DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
expect_eq "no bus: the event" "$(due_event | jq -c '[.[].reminder.reminderId]')" '["r7"]'
grep -qF "WARN  backend: cannot listen to notification clicks: Could not connect: No such file or directory" "$QV_ERR" ||
  fail "no bus: the listen warning"
send '{"id":1,"cmd":"send_test_notification","args":{}}'
expect_eq "no bus: test" "$(jq -c .err <<<"$QV_LINE")" \
  '{"code":"invalid","message":"Could not connect: No such file or directory"}'
send '{"id":2,"cmd":"take_reminder_open","args":{}}'
expect_eq "no bus: nothing pending" "$QV_LINE" '{"id":2,"ok":null}'
stopped "no bus"
finish
