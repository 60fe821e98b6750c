# Sourced by the task tests after tests/harness/lib.sh, the page fixture and
# tests/commands/study/study_fixture.sh, before session_start.
# call CMD ARGS: sends one request to the session and prints its answer
# line. The ids are counted in a file, since calls run in subshells.
echo 0 >"$QV_T/call.id"
call() {
  local id=$(($(cat "$QV_T/call.id") + 1))
  echo "$id" >"$QV_T/call.id"
  send "{\"id\":$id,\"cmd\":\"$1\",\"args\":$2}"
  printf '%s\n' "$QV_LINE"
}
# mark_output: the session's output so far, in lines; events_after N: the
# study-changed events among the lines after line N.
mark_output() { wc -l <"$QV_OUT" | tr -d ' '; }
events_after() { tail -n +"$(($1 + 1))" "$QV_OUT" | jq -c 'select(.event? == "quorvane://study-changed")' | wc -l | tr -d ' '; }
# task_dump: the rows a task command may touch.
task_dump() {
  sqlite3 "$db" ".dump study_assignments study_assignment_tags study_reminders study_events study_event_tags pages \
    task_document_links"
}
# task JSON: a NewAssignment of w1 with the required fields, JSON's own
# fields winning.
task() { jq -c '{workspaceId: "w1", kind: "task", marker: "checkbox", priority: 2} + .' <<<"$1"; }
# refusals CASES...: each case "CMD|ARGS|MESSAGE" is refused with that
# message (code invalid), and none of them writes or emits anything.
refusals() {
  local before from c cmd rest args message
  before=$(task_dump)
  from=$(mark_output)
  for c in "$@"; do
    cmd=${c%%|*} rest=${c#*|}
    args=${rest%|*} message=${rest##*|}
    expect_eq "$cmd $args" "$(call "$cmd" "$args" | jq -c .err)" "$(jq -cn --arg m "$message" '{code:"invalid",message:$m}')"
  done
  expect_eq "refusals leave the rows" "$(task_dump)" "$before"
  expect_eq "refusals emit nothing" "$(events_after "$from")" 0
}
