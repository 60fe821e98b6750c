# A restart into a newer version whose new process cannot start: the old
# process goes back to work, or, when it cannot, stays closed and says so.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

db="$APP_FOLDER/quorvane.db"
q() { sqlite3 -bail -cmd ".timeout 60000" "$db" "$1"; }  # the harness may be writing
marker() { q "SELECT value FROM settings WHERE key = '__task_catalog_clean_exit' AND workspace_id IS NULL"; }
qvh </dev/null >/dev/null
stage_newer_version broken

# The start fails: back to work.
session_start
send '{"id":1,"cmd":"register_close_handler"}'
send '{"id":2,"cmd":"harness_restart_into_newer","args":{}}' \
  '.event? == "quorvane://prepare-close" and .payload.requestId == 1'
send '{"id":3,"cmd":"acknowledge_close","args":{"requestId":1}}'
await '.id? == 2'
await '.event? == "quorvane://close-cancelled"'
marker >"$QV_T/marker"; cp "$APP_FOLDER/quorvane.lock" "$QV_T/lock" 2>/dev/null
send '{"id":4,"cmd":"list_page_windows"}'
send '{"id":5,"cmd":"harness_run_event","args":{"kind":"exit-requested"}}' \
  '.event? == "quorvane://prepare-close" and .payload.requestId == 2'
send '{"id":6,"cmd":"acknowledge_close","args":{"requestId":2}}' -
session_end
out=$OUT
expect_eq "failed start: Io" "$(answer "$out" 2 | jq -r '.err.code')" "io"
expect_eq "failed start: marker false again" "$(cat "$QV_T/marker")" "false"
[ -s "$QV_T/lock" ] || fail "failed start: the lock is back"
expect_eq "failed start: cancelled to all" "$(jq -c 'select(.event? == "quorvane://close-cancelled") | .target' <<<"$out")" "null"
expect_eq "failed start: commands answered" "$(answer "$out" 4)" '{"id":4,"ok":[]}'
expect_eq "failed start: then a normal exit" "$STATUS" 0
expect_eq "failed start: final marker" "$(marker)" "true"

# The resume itself fails: the application stays closed.
# Commands wait for the setup, which marks the run as started.
session_start
send '{"id":1,"cmd":"harness_echo","args":{}}'
q "CREATE TRIGGER refuse_marker BEFORE UPDATE ON settings WHEN NEW.key = '__task_catalog_clean_exit' AND NEW.value = 'false'
   BEGIN SELECT RAISE(ABORT, 'marker refused'); END;"
send '{"id":2,"cmd":"harness_restart_into_newer","args":{}}' '.dialog?'
send '{"id":3,"cmd":"list_page_windows"}'
send '{"id":4,"cmd":"harness_run_event","args":{"kind":"exit-requested"}}' -
session_end
out=$OUT
expect_eq "no resume: refused" "$(answer "$out" 3)" '{"id":3,"err":"the application is closing"}'
expect_eq "no resume: dialog title" "$(jq -r 'select(.dialog?) | .dialog.title' <<<"$out")" "Unable to resume editing"
case "$(jq -r 'select(.dialog?) | .dialog.text' <<<"$out")" in
  "The update failed and editing cannot safely resume."*) ;;
  *) fail "no resume: dialog text" ;;
esac
expect_eq "no resume: no second close" "$(jq -c 'select(.event? == "quorvane://prepare-close")' <<<"$out")" ""
expect_eq "no resume: exit at once" "$STATUS" 0
q "DROP TRIGGER refuse_marker"
finish
