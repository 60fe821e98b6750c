#!/usr/bin/env bash
# Calendar sources end to end: every producer style imported as a file and
# from a feed gives its items as events; a feed of exactly 16 MiB; HTTPS
# with the test CA; the stored form of typed and picked locations; the
# list's order; deletes; two refreshes at once; the task catalog after exit,
# and a database rebuilt from it whose baselines still compare equal.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/calendar_sources/calendar_fixture.sh"

make_ca "$QV_T/tls" feed
start_feed PORT
start_feed TLS --cert "$QV_T/tls/feed.pem" --key "$QV_T/tls/feed.key"
pad_calendar "$CAL/web_export.ics" "$CAL/full.ics" 16777216
real=$(realpath "$CAL")
mkdir -p "$QV_T/work"
ln -s "$CAL" "$QV_T/work/lnk"
cd "$QV_T/work" || exit 1
study=$(q "SELECT id FROM workspaces WHERE name = 'Study'")
# A workspace's catalog is written once it has a task.
q "INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES ('a1', '$study', 'Task', 0, 0)"
source_of() { jq -r .ok.source.id <<<"$QV_LINE"; }
# imported NAME WHAT ITEMS [WORKSPACE]: the answer in $QV_LINE created the
# items of NAME.json.
imported() {
  local id
  id=$(source_of)
  expect_eq "$2: created" "$(jq -c '.ok | [.created, .updated, .removed, .preserved, .source.eventCount]' <<<"$QV_LINE")" \
    "[$(jq length "$CAL/$1.json"),0,0,0,$(jq length "$CAL/$1.json")]"
  expect_eq "$2: items" "$(source_items "$id" | jq -S -c .)" "$(expected_items "$1" "${3:-w1}" | jq -S -c .)"
}

session_start
n=1
for style in "${STYLES[@]}"; do
  send "$(imp "$n" "$(at "$CAL/$style.ics")" "$style file")"
  imported "$style" "$style as a file"
  send "$(imp "$((n + 1))" "$(at "http://127.0.0.1:$PORT/file/$style.ics")" "$style feed" w2)"
  imported "$style" "$style from a feed" w2
  n=$((n + 2))
done

send "$(imp 20 "$(at "http://127.0.0.1:$PORT/file/full.ics?length=0")" "16 MiB")"
imported web_export "a 16 MiB feed"
send '{"id":21,"cmd":"harness_calendar_ca","args":{"caFile":"'"$QV_T/tls/feed-ca.pem"'"}}'
send "$(imp 22 "$(at "https://127.0.0.1:$TLS/file/school_feed.ics")" HTTPS)"
imported school_feed "HTTPS with the test CA"

# Stored forms: a relative path through a linked folder, blanks trimmed,
# becomes the canonical path; a link its serialisation.
send "$(imp 23 "$(at "  lnk/desktop_client.ics  ")" Relative "$study")"
expect_eq "relative: stored" "$(jq -r .ok.source.location <<<"$QV_LINE")" "$real/desktop_client.ics"
relative=$(source_of)
send "$(imp 24 "$(at "http://LocalHost:$PORT/x/./../file/school_feed.ics")" Link "$study")"
expect_eq "link: stored" "$(jq -c '.ok.source | [.location, .kind]' <<<"$QV_LINE")" \
  "[\"http://localhost:$PORT/file/school_feed.ics\",\"url\"]"
# null, "" and blanks open the picker, and the picked file imports.
n=100
for location in null '""' '"  "'; do
  send "{\"id\":$n,\"cmd\":\"harness_answer_dialog\",\"args\":{\"paths\":[\"$real/school_feed.ics\"]}}"
  send "$(imp "$((n + 1))" "$location" Picked w2)"
  n=$((n + 2))
  expect_eq "picker $location: stored" "$(jq -r .ok.source.location <<<"$QV_LINE")" "$real/school_feed.ics"
done
expect_eq "pickers: shown" "$(jq -c 'select(.dialog?) | .dialog' "$QV_OUT" | sort | uniq -c | tr -s ' ')" \
  ' 3 {"kind":"open","title":"Import a calendar"}'

# The list: bytes order, equal names by id.
for entry in "27|a-lower|school_feed" "28|B-upper|desktop_client" "29|same|web_export" "30|same|web_export_lf"; do
  IFS='|' read -r id name style <<<"$entry"
  cp "$CAL/$style.ics" "$CAL/list-$id.ics"
  send "$(imp "$id" "$(at "$CAL/list-$id.ics")" "$name" "$study")"
done
send "{\"id\":31,\"cmd\":\"list_calendar_sources\",\"args\":{\"workspaceId\":\"$study\"}}"
expect_eq "list: order" "$(jq -c '[.ok[] | .name]' <<<"$QV_LINE")" '["B-upper","Link","Relative","a-lower","same","same"]'
expect_eq "list: ties by id" "$(jq -c '[.ok[] | select(.name == "same") | .id] | . == sort' <<<"$QV_LINE")" true
expect_eq "list: records" "$(jq -c ".ok[] | select(.id == \"$relative\") | del(.updatedAt)" <<<"$QV_LINE")" \
  "$(jq -cn --arg id "$relative" --arg ws "$study" --arg l "$real/desktop_client.ics" --argjson n "$(jq length "$CAL/desktop_client.json")" \
    '{id:$id,workspaceId:$ws,name:"Relative",location:$l,kind:"file",subjectId:null,eventCount:$n}')"
send '{"id":32,"cmd":"list_calendar_sources","args":{"workspaceId":"nope"}}'
expect_eq "list: unknown workspace" "$(jq -c .ok <<<"$QV_LINE")" '[]'

# A delete keeps the events; a refresh of the deleted source fails and
# writes nothing; a new import makes a new source beside the old events.
events() { q "SELECT count(*) FROM study_events WHERE workspace_id = '$study'"; }
kept=$(events)
send "{\"id\":33,\"cmd\":\"delete_calendar_source\",\"args\":{\"sourceId\":\"$relative\"}}"
expect_eq "delete: answer" "$(jq -c .ok <<<"$QV_LINE")" null
expect_eq "delete: events kept" "$(events)|$(q "SELECT count(*) FROM study_calendar_items WHERE source_id = '$relative'")" "$kept|0"
before=$(whole_dump)
send "$(refresh 34 "$relative")"
expect_eq "deleted: refresh" "$(jq -c .err <<<"$QV_LINE")" '{"code":"database","message":"database error: Query returned no rows"}'
expect_eq "deleted: nothing written" "$(whole_dump)" "$before"
send "$(imp 35 "$(at "$CAL/desktop_client.ics")" Again "$study")"
[ "$(source_of)" != "$relative" ] || fail "re-import: the old source"
expect_eq "re-import: events beside" "$(events)" "$((kept + $(jq length "$CAL/desktop_client.json")))"

# Two refreshes of one source sent together: both answer, one item row per key.
same=$(q "SELECT id FROM study_calendar_sources WHERE location = '$real/list-29.ics'")
send "$(refresh 36 "$same")" -
send "$(refresh 37 "$same" true)" '.id? == 37'
await '.id? == 36'
for id in 36 37; do
  expect_eq "together $id" "$(answer "$(cat "$QV_OUT")" "$id" | jq -c '.ok | [.created, .removed, .preserved]')" '[0,0,0]'
done
expect_eq "together: rows" "$(q "SELECT count(*) - count(DISTINCT uid || ' ' || recurrence_id) FROM study_calendar_items WHERE source_id = '$same'")" 0
session_end
expect_eq "exit" "$STATUS" 0

# The catalog holds the sources and their items.
catalog="$APP_FOLDER/vaults/study/task-documents.json"
rows_of() { jq -c --arg t "$1" '[.[] | select(.table == $t) | .rows[] | .[0]] | sort' "$catalog"; }
expect_eq "catalog: sources" "$(rows_of study_calendar_sources)" \
  "$(q "SELECT json_group_array(id) FROM (SELECT id FROM study_calendar_sources WHERE workspace_id = '$study' ORDER BY id)")"
expect_eq "catalog: items" "$(jq -c '[.[] | select(.table == "study_calendar_items") | .rows | length] | add' "$catalog")" \
  "$(q "SELECT count(*) FROM study_calendar_items WHERE source_id IN (SELECT id FROM study_calendar_sources WHERE workspace_id = '$study')")"

# Rebuilt from the catalogs, every untouched event is still unchanged.
rm -f "$db" "$db-wal" "$db-shm"
out=$(printf '%s\n' "$(refresh 1 "$same")" | qvh 2>"$QV_T/stderr")
expect_eq "restored: refresh" "$(counts_of "$out" 1)" "0 $(jq length "$CAL/web_export.json") 0 0"
finish
