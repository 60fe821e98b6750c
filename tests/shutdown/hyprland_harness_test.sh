# The Hyprland window rules against a fake compositor: which requests a new
# page window gets, when nothing is sent, and the bounded waits.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

db="$APP_FOLDER/quorvane.db"
q() { sqlite3 -bail "$db" "$1"; }
send() { printf '%s\n' "$@"; }
qvh </dev/null >/dev/null
ws=$(q "SELECT id FROM workspaces ORDER BY id LIMIT 1")
q "INSERT INTO pages (id, workspace_id, title, created_at, updated_at) VALUES ('a', '$ws', 'A', 1, 1)"

sig=testsig
fake_pid=
start_fake() {
  rm -f "$QV_T/requests"
  touch "$QV_T/requests"
  /usr/bin/python3 "$QV_SOURCE_DIR/tests/fakes/hyprland.py" --sig "$sig" --log "$QV_T/requests" "$@" &
  fake_pid=$!
  for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/hypr/$sig/.socket2.sock" ] && [ -S "$XDG_RUNTIME_DIR/hypr/$sig/.socket.sock" ] && break; sleep 0.1; done
}
stop_fake() { kill "$fake_pid" 2>/dev/null; wait "$fake_pid" 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR/hypr"; }
trap 'stop_fake; chmod -R u+rwX "$QV_T" 2>/dev/null; rm -rf "$QV_T"' EXIT
open_a='{"id":1,"cmd":"open_page_window","args":{"pageId":"a"}}'
# The requests other than the window listing.
rules() { jq -r 'select(. != "clients")' "$QV_T/requests"; }
run_open() { { send "$open_a"; sleep "${1:-1.2}"; } | qvh HYPRLAND_INSTANCE_SIGNATURE=$sig; }

newer_float='dispatch hl.dsp.window.float({ window = "address:0x5a1f", action = "set" })'
newer_center='dispatch hl.dsp.window.center({ window = "address:0x5a1f" })'

start_fake --appear 5a1f
out=$(run_open)
expect_eq "ok: answered" "$(answer "$out" 1)" '{"id":1,"ok":null}'
expect_eq "ok: newer float and centre only" "$(rules)" "$newer_float"$'\n'"$newer_center"
stop_fake

start_fake --appear 5a1f --float-reply "unknown request"
run_open >/dev/null
expect_eq "older: float, older float, older centre" "$(rules)" \
  "$newer_float"$'\n''dispatch setfloating address:0x5a1f'$'\n''dispatch centerwindow address:0x5a1f'
stop_fake

# Another program's window is announced first and ignored.
start_fake --foreign 77aa --appear 5a1f
run_open >/dev/null
expect_eq "foreign: ignored" "$(rules | grep -c 77aa)" "0"
expect_eq "foreign: ours floated" "$(rules | head -n 1)" "$newer_float"
stop_fake

# Floating switched off: nothing is sent.
start_fake --appear 5a1f
{ send '{"id":1,"cmd":"set_setting","args":{"key":"window.floatOnTilingCompositor","value":"false"}}'; sleep 0.2
  send '{"id":2,"cmd":"open_page_window","args":{"pageId":"a"}}'; sleep 1; } | qvh HYPRLAND_INSTANCE_SIGNATURE=$sig >/dev/null
expect_eq "float off: no connection" "$(cat "$QV_T/requests")" ""
q "DELETE FROM settings WHERE key = 'window.floatOnTilingCompositor'"
# No signature, or no socket file: nothing either.
run_open_plain() { { send "$open_a"; sleep 1; } | qvh "$@" >/dev/null; }
run_open_plain
expect_eq "no signature: no connection" "$(cat "$QV_T/requests")" ""
run_open_plain HYPRLAND_INSTANCE_SIGNATURE=othersig
expect_eq "no socket file: no connection" "$(cat "$QV_T/requests")" ""
stop_fake

# A compositor that never answers costs at most its time-outs.
start_fake --silent
begin=$(date +%s%N)
out=$({ send "$open_a"; } | qvh HYPRLAND_INSTANCE_SIGNATURE=$sig; echo "{\"status\":$?}")
took=$(( ($(date +%s%N) - begin) / 1000000 ))
expect_eq "silent: answered" "$(answer "$out" 1)" '{"id":1,"ok":null}'
expect_eq "silent: exit 0" "$(tail -n 1 <<<"$out")" '{"status":0}'
[ "$took" -lt 3000 ] || fail "silent: took $took ms"

# The size under a tiling compositor is the compositor's.
size() { q "SELECT value FROM settings WHERE key = 'window.size' AND workspace_id IS NULL"; }
q "DELETE FROM settings WHERE key = 'window.size'"
{ send '{"id":1,"cmd":"harness_resize","args":{"width":1000,"height":700}}'; sleep 1; } |
  qvh HYPRLAND_INSTANCE_SIGNATURE=$sig 2>"$QV_T/stderr" >/dev/null
grep -q 'WARN  backend: cannot query the compositor window size; keeping the remembered geometry' "$QV_T/stderr" ||
  fail "silent size: the WARN line"
expect_eq "silent size: nothing stored" "$(size)" ""
stop_fake
start_fake --own 0c0c --size 1366,740
{ send '{"id":1,"cmd":"harness_resize","args":{"width":1000,"height":700}}'; sleep 1; } |
  qvh HYPRLAND_INSTANCE_SIGNATURE=$sig >/dev/null
expect_eq "compositor size" "$(size)" "1366x740"
stop_fake
finish
