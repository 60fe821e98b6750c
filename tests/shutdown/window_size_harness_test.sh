# The main window's size memory through the harness: sizes outside 200..32768
# are not stored; a resize is written shortly after it, and by the close.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

db="$APP_FOLDER/quorvane.db"
q() { sqlite3 -bail "$db" "$1"; }
size() { q "SELECT value FROM settings WHERE key = 'window.size' AND workspace_id IS NULL"; }
qvh </dev/null >/dev/null

# A side of 0 never reaches the saver: the answer is the last step there.
for case in '199 800|' '200 200|200x200' '32768 32768|32768x32768' '32769 300|32768x32768' '1280 0|32768x32768'; do
  dims=${case%%|*}; want=${case#*|}
  w=${dims% *}; h=${dims#* }
  session_start QUORVANE_LOG=backend=debug
  send "{\"id\":1,\"cmd\":\"harness_resize\",\"args\":{\"width\":$w,\"height\":$h}}"
  [ "$w" -eq 0 ] || [ "$h" -eq 0 ] || await_text "$QV_ERR" "window size saver: pass done"
  expect_eq "resize $w x $h: saved while running" "$(size)" "$want"
  session_end
  expect_eq "resize $w x $h: after the close" "$(size)" "$want"
done

# A refused size argument.
out=$(qvh <<<'{"id":1,"cmd":"harness_resize","args":{"width":-1,"height":5}}')
expect_eq "bad size" "$(answer "$out" 1 | jq -r 'has("err")')" "true"
finish
