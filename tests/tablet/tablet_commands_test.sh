#!/usr/bin/env bash
# The three tablet commands through the harness: the off switch, the start
# that cannot reach a web view (the harness has none), argument refusals,
# the stop, and the crash marker of the previous run.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
log="$APP_FOLDER/logs/quorvane.log"
marker="$APP_FOLDER/tablet-native-active"
start='{"id":1,"cmd":"tablet_native_start","args":{"onBatch":"__CHANNEL__:1"}}'
count() { grep -cF -- "$1" "$log"; }

# --- Off: refused before anything else, and no INFO line.
out=$(qvh QUORVANE_LOG=tablet=debug QUORVANE_TABLET_NATIVE=" Off " <<<"$start")
expect_eq "off: answer" "$(answer "$out" 1)" '{"id":1,"ok":{"state":"unavailable","reason":"disabled"}}'
expect_eq "off: debug line" "$(count 'DEBUG tablet: start refused: QUORVANE_TABLET_NATIVE=off')" 1
expect_eq "off: no INFO line" "$(count 'native tablet events unavailable')" 0
[ -e "$marker" ] && fail "off: a marker"

# --- Ten starts without web views: each unreachable, one INFO line.
: >"$log"
out=$(for i in $(seq 1 10); do
  printf '{"id":%d,"cmd":"tablet_native_start","args":{"onBatch":"__CHANNEL__:1"}}\n' "$i"
done | qvh)
unreachable='{"state":"unavailable","reason":"the webview is unreachable: this shell has no web views"}'
for i in $(seq 1 10); do
  expect_eq "unreachable $i" "$(answer "$out" "$i" | jq -c .ok)" "$unreachable"
done
expect_eq "one INFO line" "$(count 'INFO  backend: native tablet events unavailable: the webview is unreachable: this shell has no web views')" 1
[ -e "$marker" ] && fail "unreachable: a marker"

# --- Refusals of the argument, the stop, and the crash flag.
: >"$log"
out=$(qvh QUORVANE_LOG=tablet=debug LANG=fr_FR.UTF-8 <<'IN'
{"id":1,"cmd":"tablet_native_start","args":{}}
{"id":2,"cmd":"tablet_native_start","args":{"onBatch":5}}
{"id":3,"cmd":"tablet_native_start","args":{"onBatch":"__CHANNEL__:x"}}
{"id":4,"cmd":"tablet_native_start","args":{"onBatch":null}}
{"id":5,"cmd":"tablet_native_stop","args":{},"window":"page-a"}
{"id":6,"cmd":"tablet_native_crashed","args":{}}
IN
)
expect_eq "no onBatch" "$(answer "$out" 1 | jq -r .err)" \
  'invalid args `onBatch` for command `tablet_native_start`: command tablet_native_start missing required key onBatch'
expect_eq "onBatch a number" "$(answer "$out" 2 | jq -r .err)" \
  'invalid args `onBatch` for command `tablet_native_start`: invalid type: integer `5`, expected a string'
expect_eq "onBatch not a channel" "$(answer "$out" 3 | jq -r .err)" \
  'invalid args `onBatch` for command `tablet_native_start`: invalid value: string "__CHANNEL__:x", expected a channel'
expect_eq "onBatch null" "$(answer "$out" 4 | jq -r .err)" \
  'invalid args `onBatch` for command `tablet_native_start`: invalid type: null, expected a string'
expect_eq "stop" "$(answer "$out" 5)" '{"id":5,"ok":null}'
expect_eq "stop: its line only" "$(grep -c 'DEBUG tablet:' "$log")" 1
expect_eq "stop: the window" "$(count 'DEBUG tablet: stop for window page-a')" 1
expect_eq "not crashed" "$(answer "$out" 6)" '{"id":6,"ok":false}'

# --- The marker of a run that ended with the stream on.
: >"$marker"
: >"$log"
out=$(qvh <<<'{"id":1,"cmd":"tablet_native_crashed","args":{}}')
expect_eq "crashed" "$(answer "$out" 1)" '{"id":1,"ok":true}'
[ -e "$marker" ] && fail "the marker stayed"
expect_eq "pen setting" "$(sqlite3 "$APP_FOLDER/quorvane.db" "SELECT value FROM settings WHERE workspace_id IS NULL AND key = 'ink.nativePen'")" false
expect_eq "INFO line" "$(count 'INFO  backend: the previous session ended with the native tablet stream on')" 1
out=$(qvh <<<'{"id":1,"cmd":"tablet_native_crashed","args":{}}')
expect_eq "next run" "$(answer "$out" 1)" '{"id":1,"ok":false}'
finish
