#!/usr/bin/env bash
# An imported all-day event is stored as the planner's own editor stores one:
# it ends at the midnight of its last day, or not at all when it lasts one
# day, where iCalendar ends it at the midnight after. So a one-day event is
# one day in the planner, over clock changes too. Timed ends are kept, one at
# midnight included. One harness per zone.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"

# uid|DTSTART and DTEND lines|the stored end: none, or the local date-time
cases=(
  "one-day|DTSTART;VALUE=DATE:20260310 DTEND;VALUE=DATE:20260311|none"
  "no-end|DTSTART;VALUE=DATE:20260310|none"
  "empty|DTSTART;VALUE=DATE:20260310 DTEND;VALUE=DATE:20260310|none"
  "three-days|DTSTART;VALUE=DATE:20260305 DTEND;VALUE=DATE:20260308|2026-03-07 00:00"
  "paris-spring|DTSTART;VALUE=DATE:20260328 DTEND;VALUE=DATE:20260331|2026-03-30 00:00"
  "paris-autumn|DTSTART;VALUE=DATE:20261024 DTEND;VALUE=DATE:20261027|2026-10-26 00:00"
  "paris-change-day|DTSTART;VALUE=DATE:20260329 DTEND;VALUE=DATE:20260330|none"
  "new-york-spring|DTSTART;VALUE=DATE:20260307 DTEND;VALUE=DATE:20260310|2026-03-09 00:00"
  "new-york-autumn|DTSTART;VALUE=DATE:20261031 DTEND;VALUE=DATE:20261103|2026-11-02 00:00"
  "new-york-change-day|DTSTART;VALUE=DATE:20261101 DTEND;VALUE=DATE:20261102|none"
  "timed-to-midnight|DTSTART:20260328T230000 DTEND:20260329T000000|2026-03-29 00:00"
)
ics="$QV_T/all_day.ics"
{
  printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tests//EN\r\n'
  for c in "${cases[@]}"; do
    IFS='|' read -r uid lines _ <<<"$c"
    printf 'BEGIN:VEVENT\r\nUID:%s\r\n' "$uid"
    for line in $lines; do printf '%s\r\n' "$line"; done
    printf 'SUMMARY:%s\r\nEND:VEVENT\r\n' "$uid"
  done
  printf 'END:VCALENDAR\r\n'
} >"$ics"
path=$(jq -cn --arg p "$ics" '$p')

for zone in Europe/Paris America/New_York UTC Asia/Tokyo; do
  q "DELETE FROM study_calendar_items; DELETE FROM study_calendar_sources; DELETE FROM study_events"
  session_start TZ="$zone"
  send "{\"id\":1,\"cmd\":\"import_calendar_source\",\"args\":{\"workspaceId\":\"w1\",\"name\":\"Days\",\"location\":$path}}"
  expect_eq "$zone: created" "$(jq -c '.ok.created' <<<"$QV_LINE")" "${#cases[@]}"
  send '{"id":2,"cmd":"list_events","args":{"workspaceId":"w1"}}'
  listed=$QV_LINE
  session_end
  for c in "${cases[@]}"; do
    IFS='|' read -r uid _ want <<<"$c"
    [ "$want" = none ] && want=null || want=$(($(TZ=$zone date -d "$want" +%s) * 1000))
    expect_eq "$zone: $uid" "$(jq -c --arg t "$uid" '[.ok[] | select(.title == $t) | .endsAt]' <<<"$listed")" "[$want]"
  done
done
finish
