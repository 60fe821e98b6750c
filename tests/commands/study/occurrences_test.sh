#!/usr/bin/env bash
# Single occurrences of a series: cancelled, moved and edited through their
# exception rows, which the listing shows in place of the series' own; the
# checks on which occurrence is meant; nothing written by a refusal; one
# study-changed event per change.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"

H=3600000
W=$((168 * H))
M=$(($(date -u -d '2026-03-02T09:00Z' +%s) * 1000))  # a Monday
O1=$((M + W)) O2=$((M + 2 * W)) O3=$((M + 3 * W))
# An A/B class in week A of a term from M's week, with the third week off,
# a single event, one whose stored rule is damaged, and a Thursday series of
# a deleted subject.
day() { echo "$(($(date -u -d "$1" +%s) * 1000))"; }
q "INSERT INTO study_tags (id, workspace_id, name, created_at, updated_at) VALUES ('g1', 'w1', 'one', 0, 0), ('gw', 'w2', 'other', 0, 0);
   INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at, deleted_at) VALUES ('s', 'w1', 'S', 0, 0, NULL), ('sd', 'w1', 'Dropped', 0, 0, 1);
   INSERT INTO study_terms (id, workspace_id, name, starts_on, ends_on, created_at, updated_at) VALUES ('t', 'w1', 'T', $M, $(day 2026-06-30T12:00Z), 0, 0);
   INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, week_parity, created_at, updated_at) VALUES ('c', 'w1', 't', 's', 0, 'A', 0, 0);
   INSERT INTO study_events (id, workspace_id, subject_id, title, event_type, starts_at, recurrence, created_at, updated_at) VALUES
     ('cls', 'w1', 's', 'Class', 'lecture', $M, '{\"freq\":\"weekly\",\"interval\":2,\"weekdays\":[0]}', 0, 0),
     ('one', 'w1', NULL, 'Single', 'other', $M, NULL, 0, 0),
     ('bad', 'w1', NULL, 'Damaged', 'other', $M, CAST(X'7B2266726571223A226461696C7922FF' AS TEXT), 0, 0),
     ('thu', 'w1', 'sd', 'Dropped', 'other', $M, '{\"freq\":\"weekly\",\"weekdays\":[3]}', 0, 0);
   INSERT INTO study_timetable_entry_events (event_id, entry_id) VALUES ('cls', 'c');
   INSERT INTO study_days_off (id, workspace_id, name, starts_on, ends_on, created_at, updated_at) VALUES ('d', 'w1', 'Off', $O2, $((O2 + 4 * 24 * H)), 0, 0)"
dump() { sqlite3 "$db" .dump; }
rows() { sqlite3 -separator ' ' "$db" "SELECT starts_at - $M, IFNULL(ends_at - $M, '-'), occurrence_status, original_occurrence_start - $M, IFNULL(cancellation_reason, '-') FROM study_events WHERE original_event_id = '$1' ORDER BY original_occurrence_start" | tr '\n' ' '; }
except_of() { q "SELECT recurrence FROM study_events WHERE id = '$1'" | jq -c '[.except[] - '"$M"']'; }

session_start TZ=UTC
seen=0
step() {  # LINE EVENTS
  send "$1"
  seen=$((seen + $2))
  expect_eq "events after $(jq -c '[.id, .cmd]' <<<"$1")" "$(events_in "$(cat "$QV_OUT")")" "$seen"
}
ok() { jq -c .ok <<<"$QV_LINE"; }
msg() { jq -r .err.message <<<"$QV_LINE"; }
skip() { printf '{"id":%s,"cmd":"skip_occurrence","args":{"eventId":"%s","occurrenceStart":%s%s}}' "$@"; }
detach() { printf '{"id":%s,"cmd":"detach_occurrence","args":{"eventId":"%s","occurrenceStart":%s,"startsAt":%s,"endsAt":%s}}' "$@"; }
list() { printf '{"id":%s,"cmd":"list_event_occurrences","args":{"workspaceId":"w1","fromMs":%s,"toMs":%s}}' "$@"; }

step "{\"id\":1,\"cmd\":\"create_event\",\"args\":{\"event\":{\"workspaceId\":\"w1\",\"title\":\"Weekly\",\"eventType\":\"lecture\",\"startsAt\":$M,\"endsAt\":$((M + H)),\"remindAt\":$((M - H / 2)),\"recurrence\":{\"freq\":\"weekly\",\"weekdays\":[0]},\"tagIds\":[\"g1\"]}}}" 1
S=$(jq -r .ok.id <<<"$QV_LINE")

# A skip: a cancelled row with the occurrence's times, its start excluded.
step "$(skip 2 "$S" "$O1" ',"cancellationReason":"ill"')" 1
expect_eq "skip: answer" "$(ok)" null
expect_eq "skip: the row" "$(rows "$S")" "$W $((W + H)) cancelled $W ill "
expect_eq "skip: excluded" "$(except_of "$S")" "[$W]"
expect_eq "skip: the series' delay and tags" \
  "$(q "SELECT r.offset_minutes || ' ' || r.offset_unit || ' ' || (e.remind_at - $M) || ' ' || t.tag_id FROM study_events e JOIN study_reminders r ON r.event_id = e.id JOIN study_event_tags t ON t.event_id = e.id WHERE e.original_event_id = '$S'")" \
  "30 minutes $((W - H / 2)) g1"
step "$(list 3 "$M" "$((M + 4 * W))")" 0
expect_eq "listing: the exception in place of the occurrence" \
  "$(ok | jq -c --arg s "$S" '[.[] | select(.title == "Weekly") | [(.id == $s), .startsAt - '"$M"', .occurrence_status, .remindAt - .startsAt]]')" \
  "[[true,0,null,-1800000],[false,$W,\"cancelled\",-1800000],[true,$((2 * W)),null,-1800000],[true,$((3 * W)),null,-1800000]]"
step "$(skip 4 "$S" "$O1" '')" 1
step "$(skip 5 "$S" "$O1" ',"cancellationReason":null')" 1
expect_eq "skipped again: one row, the reason kept" "$(rows "$S")" "$W $((W + H)) cancelled $W ill "
step "$(skip 6 "$S" "$O1" ',"cancellationReason":""')" 1
expect_eq "an empty reason replaces it" "$(q "SELECT quote(cancellation_reason) FROM study_events WHERE original_event_id = '$S'")" "''"

# Detaching: an end before the start is refused; a cancelled one moves and
# stays cancelled; a moved one skipped keeps its times.
before=$(dump)
step "$(detach 7 "$S" "$O1" "$((O1 + 2 * H))" "$((O1 + 2 * H - 1))")" 0
expect_eq "detach: end before start" "$(msg)" "event must end after it starts"
expect_eq "detach: refused, nothing written" "$(dump)" "$before"
step "$(detach 8 "$S" "$O1" "$((O1 + 2 * H))" "$((O1 + 2 * H))")" 1
expect_eq "detach a cancelled one" "$(ok | jq -c '[.startsAt - '"$M"', .endsAt - .startsAt, .occurrence_status, .remindAt - .startsAt]')" \
  "[$((W + 2 * H)),0,\"cancelled\",-1800000]"
X1=$(jq -r .ok.id <<<"$QV_LINE")
step "$(detach 9 "$S" "$O2" "$((O2 + 24 * H))" null)" 1
expect_eq "detach a plain one" "$(ok | jq -c '[.startsAt - '"$M"', .endsAt, .occurrence_status, .original_occurrence_start - '"$M"']')" \
  "[$((2 * W + 24 * H)),null,\"moved\",$((2 * W))]"
step "$(skip 10 "$S" "$O2" '')" 1
expect_eq "skip a moved one" "$(rows "$S")" \
  "$((W + 2 * H)) $((W + 2 * H)) cancelled $W  $((2 * W + 24 * H)) - cancelled $((2 * W)) - "

# Which occurrence is meant.
before=$(dump)
step "$(detach 11 "$X1" "$O2" "$O2" null)" 0
expect_eq "an exception named with another start" "$(msg)" "occurrence provenance does not match"
step "$(detach 12 "$X1" "$O1" "$((O1 + 3 * H))" null)" 1
expect_eq "an exception named with its own start" "$(ok | jq -c '[.id == "'"$X1"'", .startsAt - '"$M"']')" "[true,$((W + 3 * H))]"
before=$(dump)
step "$(skip 13 "$S" "$((O3 + 1))" '')" 0
expect_eq "a millisecond off" "$(msg)" "not an occurrence of this series"
step "$(skip 14 "$S" "$((O3 + 24 * H))" '')" 0
expect_eq "a weekday off the rule" "$(msg)" "not an occurrence of this series"
step "$(skip 15 one "$M" '')" 0
expect_eq "a single event" "$(msg)" "event one is not recurring"
step "$(skip 25 bad "$M" '')" 0
expect_eq "a rule that does not read" "$(msg)" "event bad is not recurring"
step "$(skip 16 gone "$M" '')" 0
expect_eq "no such event" "$(msg)" "unknown event: gone"
step "$(skip 26 thu "$((M + 72 * H))" '')" 0
expect_eq "a series of a deleted subject" "$(msg)" "unknown subject: sd"
upd() {  # ID EVENT-ID START EXTRA
  printf '{"id":%s,"cmd":"update_occurrence","args":{"event":{"eventId":"%s","title":"Edited","eventType":"lecture","startsAt":%s,"endsAt":%s%s},"occurrenceStart":%s,"tagIds":%s%s}}' \
    "$1" "$2" "$(($3 + H))" "$(($3 + 2 * H))" "$4" "$3" "$5" "${6:-}"
}
step "$(upd 17 "$S" "$O3" ',"recurrence":{"freq":"daily"}' '[]')" 0
expect_eq "an occurrence cannot repeat" "$(msg)" "an individual session cannot recur"
expect_eq "refusals: nothing written" "$(dump)" "$before"

# A whole edit of one occurrence; a tag of another workspace undoes it all.
step "$(upd 18 "$S" "$O3" '' '[]' ',"cancellationReason":"x","cancellationReasonProvided":true')" 1
expect_eq "update: the exception" "$(ok | jq -c '[.title, .startsAt - '"$M"', .occurrence_status, .cancellationReason, .tags]')" \
  "[\"Edited\",$((3 * W + H)),\"moved\",null,[]]"
X3=$(jq -r .ok.id <<<"$QV_LINE")
before=$(dump)
step "$(upd 19 "$X3" "$O3" '' '["gw"]')" 0
expect_eq "a tag of another workspace" "$(msg)" "unknown tag in this workspace: gw"
expect_eq "a tag of another workspace: nothing written" "$(dump)" "$before"
step "$(list 20 "$M" "$M")" 0
expect_eq "an empty window" "$(msg)" "the window must end after it starts"

# A class start in a week off is left out of its list, but is one of its
# rule's: it can be skipped.
step "$(list 21 "$M" "$((M + 6 * W))")" 0
expect_eq "class: weeks A outside the week off" \
  "$(ok | jq -c '[.[] | select(.id == "cls") | .startsAt - '"$M"']')" "[0,$((3 * W)),$((5 * W))]"
step "$(skip 22 cls "$O2" '')" 1
# Deleting an exception leaves its start excluded: the occurrence is gone.
step "{\"id\":23,\"cmd\":\"delete_event\",\"args\":{\"eventId\":\"$X3\"}}" 1
step "$(list 24 "$((O3 - H))" "$((O3 + 24 * H))")" 0
expect_eq "a deleted exception" "$(ok | jq -c '[.[] | select(.title != "Class") | .title]')" "[]"
session_end
expect_eq "session: exit" "$STATUS" 0

# The French texts.
out=$(printf '%s\n' "$(skip 1 "$S" "$((O3 + 1))" '')" "$(skip 2 one "$M" '')" "$(detach 3 "$X1" "$O2" 1 null)" \
  "$(detach 4 "$S" "$((M + 4 * W))" 10 9)" "$(upd 5 "$S" "$O3" ',"recurrence":{"freq":"daily"}' '[]')" "$(list 6 1 1)" |
  qvh TZ=UTC LANG=fr_FR.UTF-8 2>/dev/null)
cases=(
  "1|ce n’est pas une occurrence de cette série"
  "2|l’événement one ne se répète pas"
  "3|l’origine de l’occurrence ne correspond pas"
  "4|l’événement doit se terminer après son début"
  "5|une séance isolée ne peut pas se répéter"
  "6|la période doit se terminer après son début"
)
refused_in "$out" "${cases[@]}"
finish
