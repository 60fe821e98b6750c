# The main window's size memory through the harness: sizes outside 200..32768
# are not stored; a resize is written shortly after it, and by the close.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

db="$APP_FOLDER/quorvane.db"
q() { sqlite3 -bail "$db" "$1"; }
size() { q "SELECT value FROM settings WHERE key = 'window.size' AND workspace_id IS NULL"; }
send() { printf '%s\n' "$@"; }
qvh </dev/null >/dev/null

for case in '199 800|' '200 200|200x200' '32768 32768|32768x32768' '32769 300|32768x32768' '1280 0|32768x32768'; do
  dims=${case%%|*}; want=${case#*|}
  w=${dims% *}; h=${dims#* }
  {
    send "{\"id\":1,\"cmd\":\"harness_resize\",\"args\":{\"width\":$w,\"height\":$h}}"; sleep 0.9
    size >"$QV_T/seen"
  } | qvh >/dev/null
  expect_eq "resize $w x $h: saved while running" "$(cat "$QV_T/seen")" "$want"
  expect_eq "resize $w x $h: after the close" "$(size)" "$want"
done

# A refused size argument.
out=$(send '{"id":1,"cmd":"harness_resize","args":{"width":-1,"height":5}}' | qvh)
expect_eq "bad size" "$(answer "$out" 1 | jq -r 'has("err")')" "true"
finish
