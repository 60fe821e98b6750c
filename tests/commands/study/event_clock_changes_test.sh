#!/usr/bin/env bash
# A daily series keeps its wall-clock time over clock changes, as the
# program's own zone (TZ) places it: forward out of a skipped hour, the later
# instant in a repeated one. One harness per zone.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"

# zone|wall-clock time|occurrence day|its start in UTC
cases=(
  "Europe/Paris|02:30|2026-03-29|2026-03-29T01:30Z"
  "Europe/Paris|02:30|2026-10-25|2026-10-25T01:30Z"
  "America/New_York|02:30|2026-03-08|2026-03-08T07:30Z"
  "America/New_York|01:30|2026-11-01|2026-11-01T06:30Z"
  "America/Sao_Paulo|00:30|2018-11-04|2018-11-04T03:30Z"
  "America/Sao_Paulo|23:30|2019-02-16|2019-02-17T02:30Z"
  "UTC|02:30|2026-03-29|2026-03-29T02:30Z"
  "UTC|02:30|2026-10-25|2026-10-25T02:30Z"
)
ms() { echo "$(($(date -u -d "$1" +%s) * 1000))"; }
for zone in Europe/Paris America/New_York America/Sao_Paulo UTC; do
  lines=() checks=() n=0
  for c in "${cases[@]}"; do
    IFS='|' read -r z wall day want <<<"$c"
    [ "$z" = "$zone" ] || continue
    n=$((n + 1))
    # The series starts three days before, at the same wall-clock time.
    start=$(($(TZ=$zone date -d "$(date -d "$day -3 days" +%F) $wall" +%s) * 1000))
    at=$(ms "${want/Z/:00Z}")
    lines+=("{\"id\":$((n * 2 - 1)),\"cmd\":\"create_event\",\"args\":{\"event\":{\"workspaceId\":\"w1\",\"title\":\"$zone $day\",\"eventType\":\"other\",\"startsAt\":$start,\"recurrence\":{\"freq\":\"daily\"}}}}")
    lines+=("{\"id\":$((n * 2)),\"cmd\":\"list_event_occurrences\",\"args\":{\"workspaceId\":\"w1\",\"fromMs\":$((at - 43200000)),\"toMs\":$((at + 43200000))}}")
    checks+=("$((n * 2))|$zone $day|$at")
  done
  out=$(printf '%s\n' "${lines[@]}" | qvh TZ="$zone" 2>"$QV_T/stderr")
  for c in "${checks[@]}"; do
    IFS='|' read -r id title at <<<"$c"
    expect_eq "$title" "$(answer "$out" "$id" | jq -c --arg t "$title" '[.ok[] | select(.title == $t) | .startsAt]')" "[$at]"
  done
done
finish
