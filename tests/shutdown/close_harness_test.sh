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

send() { printf '%s\n' "$@"; }
open_and_register='{"id":1,"cmd":"open_page_window","args":{"pageId":"a"}}'
reg_main='{"id":2,"cmd":"register_close_handler"}'
reg_a='{"id":3,"cmd":"register_close_handler","window":"page-a"}'
close_a='{"id":4,"cmd":"harness_run_event","args":{"kind":"close-requested","window":"page-a"}}'
# The full close at the end: exit requested, main answers the request given.
final_close() {
  send "{\"id\":90,\"cmd\":\"harness_run_event\",\"args\":{\"kind\":\"exit-requested\"}}"
  sleep 0.3
  send "{\"id\":91,\"cmd\":\"acknowledge_close\",\"args\":{\"requestId\":$1}}"
}

# 1. Page close answered: only page-a is asked, then destroyed.
out=$({
  send "$open_and_register" "$reg_main" "$reg_a"; sleep 0.5
  send "$close_a"; sleep 0.3
  send '{"id":5,"cmd":"acknowledge_close","window":"page-a","args":{"requestId":1}}'; sleep 0.5
  send '{"id":6,"cmd":"list_page_windows"}'
  marker >"$QV_T/marker1"; [ -f "$APP_FOLDER/quorvane.lock" ] && echo yes >"$QV_T/lock1"
  q "SELECT count(*) FROM settings WHERE key = 'window.size'" >"$QV_T/size1"
  final_close 2
} | qvh; echo "{\"status\":$?}")
expect_eq "page close: asked" "$(jq -c 'select(.event? == "quorvane://prepare-close" and .payload.requestId == 1) | .target' <<<"$out")" '"page-a"'
expect_eq "page close: events" "$(jq -c 'select(.event? == "quorvane://page-windows") | .payload' <<<"$out" | tr '\n' ' ')" '["a"] [] '
expect_eq "page close: list" "$(answer "$out" 6)" '{"id":6,"ok":[]}'
expect_eq "page close: marker" "$(cat "$QV_T/marker1")" "false"
expect_eq "page close: lock kept" "$(cat "$QV_T/lock1" 2>/dev/null)" "yes"
expect_eq "page close: no size" "$(cat "$QV_T/size1")" "0"
expect_eq "final: exit 0" "$(tail -n 1 <<<"$out")" '{"status":0}'
expect_eq "final: marker" "$(marker)" "true"
expect_eq "final: lock released" "$([ -e "$APP_FOLDER/quorvane.lock" ] && echo present || echo gone)" "gone"

# 2. An answer with an error cancels: every window hears it, a dialog says why.
out=$({
  send "$open_and_register" "$reg_main" "$reg_a"; sleep 0.5
  send "$close_a"; sleep 0.3
  send '{"id":5,"cmd":"acknowledge_close","window":"page-a","args":{"requestId":1,"error":"disk full"}}'; sleep 0.5
  send '{"id":6,"cmd":"list_page_windows"}'
  final_close 2
  sleep 0.3; send '{"id":92,"cmd":"acknowledge_close","window":"page-a","args":{"requestId":2}}'
} | qvh; echo "{\"status\":$?}")
expect_eq "error: cancelled" "$(jq -c 'select(.event? == "quorvane://close-cancelled") | [.target, .payload]' <<<"$out" | head -n 1)" '[null,null]'
expect_eq "error: dialog" "$(jq -c 'select(.dialog?) | .dialog | [.title, .text, .buttons]' <<<"$out")" \
  '["Unable to save","Cannot close until saving finishes: disk full",[]]'
expect_eq "error: page stays" "$(answer "$out" 6)" '{"id":6,"ok":["a"]}'
grep -q 'WARN.*cannot finish closing the application: disk full' "$APP_FOLDER"/logs/*.log 2>/dev/null ||
  grep -rq 'cannot finish closing the application: disk full' "$APP_FOLDER" || fail "error: WARN line"
expect_eq "error: then exit 0" "$(tail -n 1 <<<"$out")" '{"status":0}'

# 3. Answers for another request or from a window not asked are ignored;
#    silence cancels after 15 s.
out=$({
  send "$open_and_register" "$reg_main" "$reg_a"; sleep 0.5
  send "$close_a"; sleep 0.3
  send '{"id":5,"cmd":"acknowledge_close","window":"page-a","args":{"requestId":0}}'
  send '{"id":6,"cmd":"acknowledge_close","args":{"requestId":1}}'; sleep 0.5
  send '{"id":7,"cmd":"list_page_windows"}'; sleep 15.5
  send '{"id":8,"cmd":"list_page_windows"}'
  final_close 2
  sleep 0.3; send '{"id":92,"cmd":"acknowledge_close","window":"page-a","args":{"requestId":2}}'
} | qvh; echo "{\"status\":$?}")
expect_eq "silence: ignored answers" "$(answer "$out" 5)$(answer "$out" 6)" '{"id":5,"ok":null}{"id":6,"ok":null}'
expect_eq "silence: still waiting" "$(answer "$out" 7)" '{"id":7,"ok":["a"]}'
expect_eq "silence: dialog" "$(jq -r 'select(.dialog?) | .dialog.text' <<<"$out")" \
  "Cannot close until saving finishes: a window did not finish saving; closing has been cancelled"
expect_eq "silence: page stays" "$(answer "$out" 8)" '{"id":8,"ok":["a"]}'

# 4. The awaited window disappears.
out=$({
  send "$open_and_register" "$reg_main" "$reg_a"; sleep 0.5
  send "$close_a"; sleep 0.3
  send '{"id":5,"cmd":"harness_run_event","args":{"kind":"destroyed","window":"page-a"}}'; sleep 0.5
  final_close 2
} | qvh; echo "{\"status\":$?}")
expect_eq "gone: dialog" "$(jq -r 'select(.dialog?) | .dialog.text' <<<"$out")" \
  "Cannot close until saving finishes: window page-a disappeared before finishing its save"

# 5. Exit requested; a window registering meanwhile is asked with the same
#    number; a second request sends nothing; all answer and the process ends.
out=$({
  send "$reg_main"; sleep 0.3
  send '{"id":10,"cmd":"harness_run_event","args":{"kind":"exit-requested"}}'; sleep 0.3
  send '{"id":11,"cmd":"open_page_window","args":{"pageId":"b"}}'; sleep 0.3
  send '{"id":12,"cmd":"register_close_handler","window":"page-b"}'; sleep 0.3
  send '{"id":13,"cmd":"harness_run_event","args":{"kind":"exit-requested"}}'; sleep 0.3
  send '{"id":14,"cmd":"list_page_windows"}'
  send '{"id":15,"cmd":"acknowledge_close","args":{"requestId":1}}'
  send '{"id":16,"cmd":"acknowledge_close","window":"page-b","args":{"requestId":1}}'; sleep 0.5
} | qvh; echo "{\"status\":$?}")
expect_eq "exit: asked" "$(jq -c 'select(.event? == "quorvane://prepare-close") | [.target, .payload.requestId]' <<<"$out" | tr '\n' ' ')" \
  '["main",1] ["page-b",1] '
expect_eq "exit: commands answered" "$(answer "$out" 14)" '{"id":14,"ok":["b"]}'
expect_eq "exit: status" "$(tail -n 1 <<<"$out")" '{"status":0}'
expect_eq "exit: marker" "$(marker)" "true"
expect_eq "exit: lock released" "$([ -e "$APP_FOLDER/quorvane.lock" ] && echo present || echo gone)" "gone"

# 6. Page ids.
out=$(send '{"id":1,"cmd":"open_page_window","args":{"pageId":"a b"}}' '{"id":2,"cmd":"open_page_window","args":{"pageId":"a/b"}}' \
  '{"id":3,"cmd":"open_page_window","args":{"pageId":"../x"}}' '{"id":4,"cmd":"open_page_window","args":{"pageId":"é"}}' \
  '{"id":5,"cmd":"open_page_window","args":{"pageId":"t"}}' '{"id":6,"cmd":"open_page_window","args":{"pageId":"f"}}' \
  '{"id":7,"cmd":"open_page_window","args":{"pageId":"b"}}' '{"id":8,"cmd":"open_page_window","args":{"pageId":"a"}}' | qvh)
sleep 0.1
for case in '1|invalid page id: a b' '2|invalid page id: a/b' '3|invalid page id: ../x' '4|invalid page id: é' \
            '5|no page t to open' '6|no page f to open'; do
  id=${case%%|*}; text=${case#*|}
  expect_eq "page id $id" "$(answer "$out" "$id")" "$(jq -cn --argjson id "$id" --arg m "$text" '{id:$id,err:{code:"invalid",message:$m}}')"
done
finish
