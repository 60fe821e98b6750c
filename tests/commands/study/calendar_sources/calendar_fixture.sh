# Sourced by the calendar source tests after tests/harness/lib.sh,
# tests/commands/page/page_fixture.sh and tests/commands/study/study_fixture.sh.
# $CAL holds the producer-style calendars (NAME.ics with NAME.json, the items
# they give) and the tests' own files; feed servers serve it.
export TZ=Europe/Paris no_proxy=127.0.0.1,localhost
CAL="$QV_T/cal"
mkdir -p "$CAL"
/usr/bin/python3 "$QV_SOURCE_DIR/tests/commands/study/ical/make_fixtures.py" "$CAL" >/dev/null ||
  fail "fixture: the calendars"
STYLES=(web_export web_export_lf desktop_client school_feed mail_invite web_calendar)

# start_feed VAR [ARGS...]: a feed server over $CAL; its port goes in VAR.
start_feed() {
  local var=$1 port_file="$QV_T/$1.port"
  shift
  /usr/bin/python3 "$QV_SOURCE_DIR/tests/fakes/http_server.py" --root "$CAL" "$@" >"$port_file" &
  QV_BACKGROUND+=($!)
  wait_until "the $var server" test -s "$port_file"
  printf -v "$var" '%s' "$(head -n 1 "$port_file")"
}

# pad_calendar FROM TO BYTES: FROM with a skipped calendar property added
# before its last line, so that TO is exactly BYTES long.
pad_calendar() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import sys
text = open(sys.argv[1], "rb").read()
end = b"END:VCALENDAR\r\n"
assert text.endswith(end)
fill = int(sys.argv[3]) - len(text) - len(b"X-PAD:\r\n")
open(sys.argv[2], "wb").write(text[: -len(end)] + b"X-PAD:" + b"x" * fill + b"\r\n" + end)
PY
}

# whole_dump: the whole database as sqlite3 dumps it, but for the clean-exit
# mark that every start rewrites.
whole_dump() { sqlite3 "$db" .dump | grep -vF "'__task_catalog_clean_exit'"; }

# imp ID LOCATION [NAME] [WORKSPACE] [EXTRA]: an import line; LOCATION is
# JSON (a string or null), EXTRA more argument members (',"subjectId":"s1"').
imp() {
  printf '{"id":%s,"cmd":"import_calendar_source","args":{"workspaceId":"%s","name":"%s","location":%s%s}}' \
    "$1" "${4:-w1}" "${3:-Calendar}" "$2" "${5:-}"
}
# at PATH: PATH as a JSON string.
at() { jq -cn --arg p "$1" '$p'; }
refresh() {
  printf '{"id":%s,"cmd":"refresh_calendar_source","args":{"sourceId":"%s","overwriteLocal":%s}}' "$1" "$2" "${3:-false}"
}
# counts_of OUT ID: "created updated removed preserved" of a sync answer.
counts_of() { answer "$1" "$2" | jq -r '.ok | "\(.created) \(.updated) \(.removed) \(.preserved)"'; }

# source_items SOURCE: the source's items as the reader gives them, from the
# item and event rows, in (uid, recurrence id) order.
source_items() {
  sqlite3 -json "$db" "SELECT i.uid, i.recurrence_id, e.title, e.location, e.notes AS description,
      e.starts_at, e.ends_at, e.all_day, e.event_type, e.workspace_id
    FROM study_calendar_items i JOIN study_events e ON e.id = i.event_id WHERE i.source_id = '$1'" |
    jq -c '[(. // [])[] | .all_day = (.all_day == 1)] | sort_by([.uid, .recurrence_id])'
}
# stored_items NAME: the items of $CAL/NAME.json as the planner stores them:
# an all-day item ends at the midnight of its last day, or not at all when it
# lasts one day, where the reader ends it at the midnight after.
stored_items() {
  /usr/bin/python3 - "$CAL/$1.json" <<'PY'
import datetime, json, os, sys, zoneinfo
zone = zoneinfo.ZoneInfo(os.environ["TZ"])
day = lambda ms: datetime.datetime.fromtimestamp(ms / 1000, zone).date()
items = json.load(open(sys.argv[1]))
for item in items:
    if item["all_day"] and item["ends_at"] is not None:
        last = day(item["ends_at"] - 1)
        midnight = datetime.datetime.combine(last, datetime.time(), zone)
        item["ends_at"] = int(midnight.timestamp()) * 1000 if last > day(item["starts_at"]) else None
print(json.dumps(items))
PY
}
# expected_items NAME [WORKSPACE]: the stored items of NAME in the same form.
expected_items() {
  stored_items "$1" |
    jq -c --arg ws "${2:-w1}" '[.[] | . + {event_type: "lecture", workspace_id: $ws}] | sort_by([.uid, .recurrence_id])'
}
