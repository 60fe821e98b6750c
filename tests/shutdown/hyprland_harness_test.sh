# The Hyprland window rules against a fake compositor: which requests a new
# page window gets, when nothing is sent, and the bounded waits.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

db="$APP_FOLDER/quorvane.db"
q() { sqlite3 -bail "$db" "$1"; }
qvh </dev/null >/dev/null
ws=$(q "SELECT id FROM workspaces ORDER BY id LIMIT 1")
q "INSERT INTO pages (id, workspace_id, title, created_at, updated_at) VALUES ('a', '$ws', 'A', 1, 1)"

sig=testsig
fake_pid=
sockets_up() { [ -S "$XDG_RUNTIME_DIR/hypr/$sig/.socket2.sock" ] && [ -S "$XDG_RUNTIME_DIR/hypr/$sig/.socket.sock" ]; }
start_fake() {
  rm -f "$QV_T/requests"
  touch "$QV_T/requests"
  /usr/bin/python3 "$QV_SOURCE_DIR/tests/fakes/hyprland.py" --sig "$sig" --log "$QV_T/requests" "$@" &
  fake_pid=$!
  wait_until "the fake compositor's sockets" sockets_up
}
stop_fake() { kill "$fake_pid" 2>/dev/null; wait "$fake_pid" 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR/hypr"; }
trap 'stop_fake; chmod -R u+rwX "$QV_T" 2>/dev/null; rm -rf "$QV_T"' EXIT
open_a='{"id":1,"cmd":"open_page_window","args":{"pageId":"a"}}'
# The requests other than the window listing.
rules() { jq -r 'select(. != "clients")' "$QV_T/requests"; }
requested() { rules | grep -qxF -- "$1"; }
# Opens page a and waits for the last rule the fake should get: the rules go
# out from a thread of their own after the answer.
run_open() {  # last rule
  session_start HYPRLAND_INSTANCE_SIGNATURE=$sig
  send "$open_a"
  wait_until "the request $1" requested "$1"
  session_end
}

newer_float='dispatch hl.dsp.window.float({ window = "address:0x5a1f", action = "set" })'
newer_center='dispatch hl.dsp.window.center({ window = "address:0x5a1f" })'

start_fake --appear 5a1f
run_open "$newer_center"
expect_eq "ok: answered" "$(answer "$OUT" 1)" '{"id":1,"ok":null}'
expect_eq "ok: newer float and centre only" "$(rules)" "$newer_float"$'\n'"$newer_center"
stop_fake

start_fake --appear 5a1f --float-reply "unknown request"
run_open 'dispatch centerwindow address:0x5a1f'
expect_eq "older: float, older float, older centre" "$(rules)" \
  "$newer_float"$'\n''dispatch setfloating address:0x5a1f'$'\n''dispatch centerwindow address:0x5a1f'
stop_fake

# Another program's window is announced first and ignored.
start_fake --foreign 77aa --appear 5a1f
run_open "$newer_center"
expect_eq "foreign: ignored" "$(rules | grep -c 77aa)" "0"
expect_eq "foreign: ours floated" "$(rules | head -n 1)" "$newer_float"
stop_fake

# Floating switched off: nothing is sent. The command decides before its
# answer whether a window is watched for.
start_fake --appear 5a1f
session_start HYPRLAND_INSTANCE_SIGNATURE=$sig
send '{"id":1,"cmd":"set_setting","args":{"key":"window.floatOnTilingCompositor","value":"false"}}'
send '{"id":2,"cmd":"open_page_window","args":{"pageId":"a"}}'
session_end
expect_eq "float off: answered" "$(answer "$OUT" 2)" '{"id":2,"ok":null}'
expect_eq "float off: no connection" "$(cat "$QV_T/requests")" ""
q "DELETE FROM settings WHERE key = 'window.floatOnTilingCompositor'"
# No signature, or no socket file: nothing either.
run_open_plain() { qvh "$@" <<<"$open_a" >/dev/null; }
run_open_plain
expect_eq "no signature: no connection" "$(cat "$QV_T/requests")" ""
run_open_plain HYPRLAND_INSTANCE_SIGNATURE=othersig
expect_eq "no socket file: no connection" "$(cat "$QV_T/requests")" ""
stop_fake

# A compositor that never answers costs at most its time-outs: the command
# is answered, and the program hangs up on the request by itself.
start_fake --silent
session_start HYPRLAND_INSTANCE_SIGNATURE=$sig
send "$open_a"
wait_until "the program to give up the listing" requested "hung up: clients"
session_end
expect_eq "silent: answered" "$(answer "$OUT" 1)" '{"id":1,"ok":null}'
expect_eq "silent: exit 0" "$STATUS" 0

# The size under a tiling compositor is the compositor's.
size() { q "SELECT value FROM settings WHERE key = 'window.size' AND workspace_id IS NULL"; }
q "DELETE FROM settings WHERE key = 'window.size'"
session_start HYPRLAND_INSTANCE_SIGNATURE=$sig
send '{"id":1,"cmd":"harness_resize","args":{"width":1000,"height":700}}'
await_text "$QV_ERR" 'WARN  backend: cannot query the compositor window size; keeping the remembered geometry'
session_end
expect_eq "silent size: nothing stored" "$(size)" ""
stop_fake
start_fake --own 0c0c --size 1366,740
session_start HYPRLAND_INSTANCE_SIGNATURE=$sig
send '{"id":1,"cmd":"harness_resize","args":{"width":1000,"height":700}}'
size_is() { [ "$(size)" = "$1" ]; }
wait_until "the compositor's size to be stored" size_is 1366x740
session_end
expect_eq "compositor size" "$(size)" "1366x740"
stop_fake
finish
