#!/usr/bin/env bash
# Repeat rules as sqlite3 stored them, never validated: unsorted weekdays
# with repeats and one above 6, unsorted exclusions with repeats. They list
# like their normal form, and keep their stored text; rules far outside what
# validation accepts end within the step cap (listed in a workspace of
# their own). One harness per zone.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"

H=3600000
D=$((24 * H))
MIN=-9223372036854775808 MAX=9223372036854775807
for zone in Europe/Paris America/Sao_Paulo; do
  at() { echo "$(($(TZ=$zone date -d "$1" +%s) * 1000))"; }
  W=$(at '2026-01-07 09:00')  # a Wednesday
  M2=$(at '2026-01-12 09:00') F3=$(at '2026-01-23 09:00')
  F=$(at '30000-01-15 09:00')
  q "DELETE FROM study_events;
     INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, ends_at, recurrence, created_at, updated_at) VALUES
       ('raw', 'w1', 'Raw', 'other', $W, $((W + H)), '{\"freq\":\"weekly\",\"interval\":1,\"weekdays\":[4,0,4,9],\"until\":null,\"except\":[$F3,$M2,$F3]}', 0, 0),
       ('huge', 'w2', 'Huge', 'other', $W, NULL, '{\"freq\":\"daily\",\"interval\":4294967295,\"weekdays\":[],\"until\":null,\"except\":[]}', 0, 0),
       ('far', 'w2', 'Far', 'other', $F, NULL, '{\"freq\":\"monthly\",\"interval\":1,\"weekdays\":[],\"until\":null,\"except\":[]}', 0, 0)"
  out=$(printf '%s\n' \
    "{\"id\":1,\"cmd\":\"create_event\",\"args\":{\"event\":{\"workspaceId\":\"w1\",\"title\":\"Sorted\",\"eventType\":\"other\",\"startsAt\":$W,\"endsAt\":$((W + H)),\"recurrence\":{\"freq\":\"weekly\",\"weekdays\":[0,4],\"except\":[$M2,$F3]}}}}" \
    "{\"id\":2,\"cmd\":\"list_event_occurrences\",\"args\":{\"workspaceId\":\"w1\",\"fromMs\":$W,\"toMs\":$((W + 60 * D))}}" \
    "{\"id\":3,\"cmd\":\"list_event_occurrences\",\"args\":{\"workspaceId\":\"w2\",\"fromMs\":$MIN,\"toMs\":$MAX}}" |
    qvh TZ="$zone" 2>"$QV_T/stderr")
  starts() { ok_of "$out" "$1" | jq -c --arg t "$2" '[.[] | select(.title == $t) | .startsAt]'; }
  expect_eq "$zone: stored like its normal form" "$(starts 2 Raw)" "$(starts 2 Sorted)"
  expect_eq "$zone: Friday first, then Mondays and Fridays, exclusions left out" \
    "$(starts 2 Raw | jq -c '.[:4]')" \
    "[$(at '2026-01-09 09:00'),$(at '2026-01-16 09:00'),$(at '2026-01-19 09:00'),$(at '2026-01-26 09:00')]"
  expect_eq "$zone: the stored text is listed as it is" \
    "$(ok_of "$out" 2 | jq -c 'first(.[] | select(.title == "Raw")) | .recurrence | [.weekdays, .except]')" \
    "[[4,0,4,9],[$F3,$M2,$F3]]"
  expect_eq "$zone: the largest interval, one occurrence" "$(starts 3 Huge)" "[$W]"
  expect_eq "$zone: from the year 30,000, 20,000 months" \
    "$(starts 3 Far | jq -c '[length, .[0], (. == sort)]')" "[20000,$F,true]"
done
finish
