# The orderly close through the harness: page-window closes, answers with an
# error, silence, a window that disappears, and the full close at exit.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

db="$APP_FOLDER/quorvane.db"
q() { sqlite3 -bail "$db" "$1"; }
marker() { q "SELECT value FROM settings WHERE key = '__task_catalog_clean_exit' AND workspace_id IS NULL"; }

# A first start makes the database; then the pages of the tests.
qvh </dev/null >/dev/null
ws=$(q "SELECT id FROM workspaces ORDER BY id LIMIT 1")
now=1700000000000
q "INSERT INTO pages (id, workspace_id, title, created_at, updated_at) VALUES
   ('a', '$ws', 'Page A', $now, $now), ('b', '$ws', '', $now, $now);
   INSERT INTO pages (id, workspace_id, title, created_at, updated_at, deleted_at) VALUES ('t', '$ws', 'T', $now, $now, $now);
   INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES ('f', '$ws', 'F', 'folder', $now, $now);"

open_and_register='{"id":1,"cmd":"open_page_window","args":{"pageId":"a"}}'
reg_main='{"id":2,"cmd":"register_close_handler"}'
reg_a='{"id":3,"cmd":"register_close_handler","window":"page-a"}'
close_a='{"id":4,"cmd":"harness_run_event","args":{"kind":"close-requested","window":"page-a"}}'
asked() { echo ".event? == \"quorvane://prepare-close\" and .payload.requestId == $1 and .target == \"$2\""; }
# A session with page-a open, both windows registered and page-a asked to close.
page_a_closing() {
  session_start
  send "$open_and_register"
  send "$reg_main"
  send "$reg_a"
  send "$close_a" "$(asked 1 page-a)"
}
# The full close at the end: exit requested, the windows given answer the
# request given.
final_close() {  # request id, windows asked
  local rid=$1 window
  shift
  send '{"id":90,"cmd":"harness_run_event","args":{"kind":"exit-requested"}}'
  for window; do await "$(asked "$rid" "$window")"; done
  local id=91
  for window; do
    send "{\"id\":$id,\"cmd\":\"acknowledge_close\",\"window\":\"$window\",\"args\":{\"requestId\":$rid}}" -
    id=$((id + 1))
  done
  session_end
}

# 1. Page close answered: only page-a is asked, then destroyed.
page_a_closing
send '{"id":5,"cmd":"acknowledge_close","window":"page-a","args":{"requestId":1}}'
await '.event? == "quorvane://page-windows" and .payload == []'
send '{"id":6,"cmd":"list_page_windows"}'
expect_eq "page close: marker" "$(marker)" "false"
expect_eq "page close: lock kept" "$([ -f "$APP_FOLDER/quorvane.lock" ] && echo yes)" "yes"
expect_eq "page close: no size" "$(q "SELECT count(*) FROM settings WHERE key = 'window.size'")" "0"
final_close 2 main
expect_eq "page close: asked" "$(jq -c 'select(.event? == "quorvane://prepare-close" and .payload.requestId == 1) | .target' <<<"$OUT")" '"page-a"'
expect_eq "page close: events" "$(jq -c 'select(.event? == "quorvane://page-windows") | .payload' <<<"$OUT" | tr '\n' ' ')" '["a"] [] '
expect_eq "page close: list" "$(answer "$OUT" 6)" '{"id":6,"ok":[]}'
expect_eq "final: exit 0" "$STATUS" 0
expect_eq "final: marker" "$(marker)" "true"
expect_eq "final: lock released" "$([ -e "$APP_FOLDER/quorvane.lock" ] && echo present || echo gone)" "gone"

# 2. An answer with an error cancels: every window hears it, a dialog says why.
page_a_closing
send '{"id":5,"cmd":"acknowledge_close","window":"page-a","args":{"requestId":1,"error":"disk full"}}'
await '.dialog?'
send '{"id":6,"cmd":"list_page_windows"}'
final_close 2 main page-a
expect_eq "error: cancelled" "$(jq -c 'select(.event? == "quorvane://close-cancelled") | [.target, .payload]' <<<"$OUT" | head -n 1)" '[null,null]'
expect_eq "error: dialog" "$(jq -c 'select(.dialog?) | .dialog | [.title, .text, .buttons]' <<<"$OUT")" \
  '["Unable to save","Cannot close until saving finishes: disk full",[]]'
expect_eq "error: page stays" "$(answer "$OUT" 6)" '{"id":6,"ok":["a"]}'
grep -q 'WARN.*cannot finish closing the application: disk full' "$APP_FOLDER"/logs/*.log 2>/dev/null ||
  grep -rq 'cannot finish closing the application: disk full' "$APP_FOLDER" || fail "error: WARN line"
expect_eq "error: then exit 0" "$STATUS" 0

# 3. Answers for another request or from a window not asked are ignored;
#    silence cancels after 15 s.
page_a_closing
send '{"id":5,"cmd":"acknowledge_close","window":"page-a","args":{"requestId":0}}'
send '{"id":6,"cmd":"acknowledge_close","args":{"requestId":1}}'
send '{"id":7,"cmd":"list_page_windows"}'
await '.dialog?'
send '{"id":8,"cmd":"list_page_windows"}'
final_close 2 main page-a
expect_eq "silence: ignored answers" "$(answer "$OUT" 5)$(answer "$OUT" 6)" '{"id":5,"ok":null}{"id":6,"ok":null}'
expect_eq "silence: still waiting" "$(answer "$OUT" 7)" '{"id":7,"ok":["a"]}'
expect_eq "silence: dialog" "$(jq -r 'select(.dialog?) | .dialog.text' <<<"$OUT")" \
  "Cannot close until saving finishes: a window did not finish saving; closing has been cancelled"
expect_eq "silence: page stays" "$(answer "$OUT" 8)" '{"id":8,"ok":["a"]}'

# 4. The awaited window disappears.
page_a_closing
send '{"id":5,"cmd":"harness_run_event","args":{"kind":"destroyed","window":"page-a"}}'
await '.dialog?'
final_close 2 main
expect_eq "gone: dialog" "$(jq -r 'select(.dialog?) | .dialog.text' <<<"$OUT")" \
  "Cannot close until saving finishes: window page-a disappeared before finishing its save"

# 5. Exit requested; a window registering meanwhile is asked with the same
#    number; a second request sends nothing; all answer and the process ends.
session_start
send "$reg_main"
send '{"id":10,"cmd":"harness_run_event","args":{"kind":"exit-requested"}}' "$(asked 1 main)"
send '{"id":11,"cmd":"open_page_window","args":{"pageId":"b"}}'
send '{"id":12,"cmd":"register_close_handler","window":"page-b"}' "$(asked 1 page-b)"
send '{"id":13,"cmd":"harness_run_event","args":{"kind":"exit-requested"}}'
send '{"id":14,"cmd":"list_page_windows"}'
send '{"id":15,"cmd":"acknowledge_close","args":{"requestId":1}}'
send '{"id":16,"cmd":"acknowledge_close","window":"page-b","args":{"requestId":1}}' -
session_end
expect_eq "exit: asked" "$(jq -c 'select(.event? == "quorvane://prepare-close") | [.target, .payload.requestId]' <<<"$OUT" | tr '\n' ' ')" \
  '["main",1] ["page-b",1] '
expect_eq "exit: commands answered" "$(answer "$OUT" 14)" '{"id":14,"ok":["b"]}'
expect_eq "exit: status" "$STATUS" 0
expect_eq "exit: marker" "$(marker)" "true"
expect_eq "exit: lock released" "$([ -e "$APP_FOLDER/quorvane.lock" ] && echo present || echo gone)" "gone"

# 6. Page ids.
out=$(printf '%s\n' '{"id":1,"cmd":"open_page_window","args":{"pageId":"a b"}}' '{"id":2,"cmd":"open_page_window","args":{"pageId":"a/b"}}' \
  '{"id":3,"cmd":"open_page_window","args":{"pageId":"../x"}}' '{"id":4,"cmd":"open_page_window","args":{"pageId":"é"}}' \
  '{"id":5,"cmd":"open_page_window","args":{"pageId":"t"}}' '{"id":6,"cmd":"open_page_window","args":{"pageId":"f"}}' \
  '{"id":7,"cmd":"open_page_window","args":{"pageId":"b"}}' '{"id":8,"cmd":"open_page_window","args":{"pageId":"a"}}' | qvh)
for case in '1|invalid page id: a b' '2|invalid page id: a/b' '3|invalid page id: ../x' '4|invalid page id: é' \
            '5|no page t to open' '6|no page f to open'; do
  id=${case%%|*}; text=${case#*|}
  expect_eq "page id $id" "$(answer "$out" "$id")" "$(jq -cn --argjson id "$id" --arg m "$text" '{id:$id,err:{code:"invalid",message:$m}}')"
done
finish
