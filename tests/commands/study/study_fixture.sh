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
# refused_in OUT CASE...: each case "ID|…|MESSAGE" (the request's id first,
# or the request line itself, and the message last) is answered in OUT by a
# refusal of code invalid with that message; failed_in OUT CASE...: by an
# error of any code with that message.
refused_in() { errors_in invalid "$@"; }
failed_in() { errors_in "" "$@"; }
errors_in() {
  local code=$1 out=$2 c id got want
  shift 2
  for c in "$@"; do
    id=${c%%|*}
    [[ $id == "{"* ]] && id=$(jq -r .id <<<"$id")
    got=$(answer "$out" "$id" | jq -c .err) want=$(jq -cn --arg c "$code" --arg m "${c##*|}" '{code:$c,message:$m}')
    [ -n "$code" ] || got=$(jq -r .message <<<"$got") want=${c##*|}
    expect_eq "refusal $id" "$got" "$want"
  done
}
