# Sourced by the planner tests after tests/harness/lib.sh and
# tests/commands/page/page_fixture.sh (workspaces w1 and w2).
# study_dump: the planner tables as sqlite3 dumps them, to show that
# refusals write nothing.
study_dump() {
  sqlite3 "$db" ".dump study_time_slots study_days_off study_tags study_event_tags study_assignment_tags"
}
# events_in TEXT: how many quorvane://study-changed lines the output holds.
events_in() { jq -c 'select(.event? == "quorvane://study-changed")' <<<"$1" | wc -l | tr -d ' '; }
# msg_of OUT ID: the message of a command error.
msg_of() { answer "$1" "$2" | jq -r '.err.message'; }
