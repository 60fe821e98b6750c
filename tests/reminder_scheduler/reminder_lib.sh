# Shared by the reminder process tests, sourced after tests/harness/lib.sh
# inside one private bus: the fake notification server, the harness on that
# bus, and rows written with sqlite3 around the real clock.
DB="$APP_FOLDER/quorvane.db"
NOTIFY_LOG="$QV_T/notify.log"
export TZ=Europe/Paris
MINUTE=60000
HOUR=3600000

# start_mock [CAPABILITIES]: the server of python3-dbusmock, once it answers.
start_mock() {
  local params=()
  [ -n "${1:-}" ] && params=(-p "{\"capabilities\": \"$1\"}")
  /usr/bin/python3 -m dbusmock --template notification_daemon -l "$NOTIFY_LOG" "${params[@]}" >/dev/null 2>&1 &
  MOCK=$!
  QV_BACKGROUND+=("$MOCK")
  wait_until "the notification server" server_answers
}
server_answers() {
  gdbus call --session -d org.freedesktop.Notifications -o /org/freedesktop/Notifications \
    -m org.freedesktop.Notifications.GetCapabilities >/dev/null 2>&1
}
stop_mock() {
  kill "$MOCK" 2>/dev/null
  wait "$MOCK" 2>/dev/null
}
# The Notify calls the server logged, one a line.
notify_calls() { grep -F ' Notify ' "$NOTIFY_LOG" 2>/dev/null; }
notify_count() { notify_calls | wc -l | tr -d ' '; }
# mock_signal NAME SIGNATURE ARGS: the server's own signal.
mock_signal() {
  gdbus call --session -d org.freedesktop.Notifications -o /org/freedesktop/Notifications \
    -m org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.Notifications "$1" "$2" "$3" >/dev/null
}
click() { mock_signal ActionInvoked us "[<uint32 $1>, <'${2:-default}'>]"; }

now_ms() { date +%s%3N; }
sql() { sqlite3 "$DB" "$@"; }

# The first start makes the database and the default workspaces; W1 and W2
# are two of them.
first_run() {
  "$QV_HARNESS" </dev/null >/dev/null 2>&1 || fail "the first start"
  W1=$(sql "SELECT id FROM workspaces ORDER BY id LIMIT 1")
  W2=$(sql "SELECT id FROM workspaces ORDER BY id LIMIT 1 OFFSET 1")
}

# task ID WORKSPACE DUE|NULL, event ID WORKSPACE START [SUBJECT], and their
# reminders: fixed ID ITEM AT, delay ID ITEM MINUTES (items "t…" are tasks).
task() {
  sql "INSERT INTO study_assignments (id, workspace_id, title, due_at, created_at, updated_at)
       VALUES ('$1', '$2', 'Task $1', $3, 0, 0)"
}
event() {
  local subject=NULL
  if [ -n "${4:-}" ]; then
    sql "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s$1', '$2', '$4', 0, 0)"
    subject="'s$1'"
  fi
  sql "INSERT INTO study_events (id, workspace_id, subject_id, title, starts_at, created_at, updated_at)
       VALUES ('$1', '$2', $subject, 'Event $1', $3, 0, 0)"
}
reminder_of() { [ "${1:0:1}" = t ] && echo "'$1', NULL" || echo "NULL, '$1'"; }
fixed() {
  sql "INSERT INTO study_reminders (id, assignment_id, event_id, remind_at, created_at)
       VALUES ('$1', $(reminder_of "$2"), $3, 0)"
}
delay() {
  sql "INSERT INTO study_reminders (id, assignment_id, event_id, offset_minutes, offset_unit, created_at)
       VALUES ('$1', $(reminder_of "$2"), $3, 'minutes', 0)"
}
setting() {
  sql "DELETE FROM settings WHERE workspace_id IS NULL AND key = '$1';
       INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES ('$1', NULL, '$1', '$2', 0)"
}
fired() { sql "SELECT IFNULL(fired_at, 'none') FROM study_reminders WHERE id = '$1'"; }

# start [ENV...]: the harness on this bus with the loop's debug lines, until
# its first pass has ended.
start() {
  session_start_cmd env QUORVANE_LOG=backend=debug "$@" "$QV_HARNESS"
  wait_until "the first pass" has_text "$QV_ERR" "DEBUG backend: reminder pass done"
}
# The payload of the first `reminders-due` event, once there.
due_event() {
  await '.event? == "reminders-due"'
  jq -c .payload <<<"$QV_LINE"
}
# stopped: the end of input closed in order and the loop said it ended.
stopped() {
  session_end
  expect_eq "$1: exit" "$STATUS" 0
  grep -q "DEBUG backend: reminder loop stopped" "$QV_ERR" || fail "$1: no stop line"
  grep -qE "(listen_notification_clicks|reminder_scheduler): not built yet" "$QV_ERR" && fail "$1: a not-built line"
  return 0
}
