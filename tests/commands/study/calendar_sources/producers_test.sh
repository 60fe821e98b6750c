#!/usr/bin/env bash
# Calendars in the shapes the big producers write, imported as files: what
# the planner lists afterwards is exactly their items (all-day ones ending on
# their last day, as the planner stores them). An invitation whose
# attendees carry quoted names and comments holding ";" and ":" imports, its
# LOCATION is the text after the quoted ALTREP link, and the days an all-day
# series cancels with a UTC or a floating midnight are not listed.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/calendar_sources/calendar_fixture.sh"

# listed OUT ID: the events of a list_events answer, as the reader's items.
listed() {
  answer "$1" "$2" | jq -S -c '[.ok[] | {title, location, description: .notes, starts_at: .startsAt,
    ends_at: .endsAt, all_day: .allDay, event_type: .eventType}] | sort_by(.starts_at)'
}
wanted() {
  stored_items "$1" |
    jq -S -c '[.[] | {title, location, description, starts_at, ends_at, all_day, event_type: "lecture"}] | sort_by(.starts_at)'
}

session_start
send '{"id":1,"cmd":"harness_clock","args":{"nowMs":1757000000000}}'
n=2
for entry in mail_invite:w1 web_calendar:w2; do
  style=${entry%%:*} ws=${entry#*:}
  send "$(imp "$n" "$(at "$CAL/$style.ics")" "$style" "$ws")"
  expect_eq "$style: created" "$(jq -c '.ok | [.created, .removed, .source.eventCount]' <<<"$QV_LINE")" \
    "[$(jq length "$CAL/$style.json"),0,$(jq length "$CAL/$style.json")]"
  send "{\"id\":$((n + 1)),\"cmd\":\"list_events\",\"args\":{\"workspaceId\":\"$ws\"}}"
  expect_eq "$style: listed" "$(listed "$QV_LINE" $((n + 1)))" "$(wanted "$style")"
  n=$((n + 2))
done
expect_eq "invitation: the locations" \
  "$(q "SELECT DISTINCT location FROM study_events WHERE workspace_id = 'w1' ORDER BY location")" \
  "Salle B204
Salle C010 (changement)"
# 22 October (sport) and 13 October (library) are cancelled days.
expect_eq "web calendar: the all-day days" \
  "$(q "SELECT group_concat(d, ' ') FROM (SELECT strftime('%m-%d', starts_at / 1000, 'unixepoch', 'localtime') AS d
        FROM study_events WHERE workspace_id = 'w2' AND all_day = 1 ORDER BY starts_at)")" \
  "10-06 10-08 10-15 10-20 10-29 11-05"
session_end
expect_eq "exit" "$STATUS" 0
finish
