#!/usr/bin/env bash
# The data folder at start: the location file, the missing-folder dialog, the
# lock against another computer, conflict copies and the close.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
LOC="$APP_FOLDER/data-location.json"
now_ms() { date +%s%3N; }
other_lock() {  # folder, age in ms
  printf '{"deviceId":"other-device","deviceName":"laptop","heartbeat":%s}' "$(($(now_ms) - $2))" >"$1/quorvane.lock"
}
mkdir -p "$APP_FOLDER"

# Location files that mean the application folder.
for text in '{"path":null}' '{}' '{"path":null,"extra":1}'; do
  printf '%s' "$text" >"$LOC"
  out=$(qvh <<<'{"id":1,"cmd":"app_info","args":{}}')
  expect_eq "$text: exit" "$?" 0
  expect_eq "$text: default folder" "$(answer "$out" 1 | jq -c '.ok.defaultDataFolder')" true
  expect_eq "$text: no dialog" "$(grep -c '"dialog"' <<<"$out")" 0
done

# Text after the object is fatal, and says where.
printf '{"path":null} x' >"$LOC"
qvh </dev/null >/dev/null 2>"$QV_T/err"
expect_eq "trailing: exit" "$?" 101
grep -q "cannot read data-location.json: trailing characters at line 1 column 15" "$QV_T/err" || fail "trailing: message"
printf '{"path":"/a","path":"/b"}' >"$LOC"
qvh </dev/null >/dev/null 2>"$QV_T/err"
expect_eq "duplicate: exit" "$?" 101
grep -q 'cannot read data-location.json: duplicate field `path` at line 1 column' "$QV_T/err" || fail "duplicate: message"

# An empty chosen folder stops at the missing-folder dialog: no database, no lock.
rm -rf "$APP_FOLDER"/*
chosen="$QV_T/chosen"
mkdir -p "$chosen"
jq -n --arg p "$chosen" '{path:$p}' >"$LOC"
out=$(qvh </dev/null)
expect_eq "missing: exit" "$?" 0
expect_eq "missing: dialog" "$(jq -c '.dialog | [.kind, .title, .buttons]' <<<"$out")" \
  '["warning","Data folder not available",["Retry","Use the default folder","Quit"]]'
expect_eq "missing: nothing made" "$(find "$APP_FOLDER" "$chosen" -name 'quorvane.db*' -o -name 'quorvane.lock' | wc -l)" 0

# Another computer, 60 s ago: the start stops and changes nothing.
: >"$chosen/quorvane.db"
other_lock "$chosen" 60000
lock_before=$(cat "$chosen/quorvane.lock")
rm "$chosen/quorvane.db"
jq -n --arg p "$APP_FOLDER" '{path:$p}' >"$LOC"
rm "$LOC"
other_lock "$APP_FOLDER" 60000
lock_before=$(cat "$APP_FOLDER/quorvane.lock")
out=$(qvh </dev/null)
expect_eq "other: exit" "$?" 0
expect_eq "other: dialog" "$(jq -c '.dialog | [.kind, .title, .buttons]' <<<"$out")" \
  '["warning","Data folder in use on another computer",["Retry","Open anyway","Quit"]]'
expect_eq "other: dialog text" "$(jq -r '.dialog.text' <<<"$out" | head -1)" \
  "Quorvane seems to be open on laptop: it last used this data folder 1 minute ago. If both computers change the data at the same time, changes can be lost or the database damaged."
expect_eq "other: lock unchanged" "$(cat "$APP_FOLDER/quorvane.lock")" "$lock_before"
expect_eq "other: no database" "$([ -e "$APP_FOLDER/quorvane.db" ] && echo yes || echo no)" no
expect_eq "device id" "$(wc -c <"$APP_FOLDER/device-id")" 36
expect_eq "device id has no line end" "$(tail -c 1 "$APP_FOLDER/device-id" | od -An -c | tr -d ' ')" "$(tail -c 1 "$APP_FOLDER/device-id")"
own=$(cat "$APP_FOLDER/device-id")

# Quit answered: the dialog's answer ends the run.
out=$(qvh <<<'{"id":1,"cmd":"harness_answer_dialog","args":{"button":"Quit"}}')
expect_eq "quit: exit" "$?" 0

# 600 s old, or our own at any age: the start goes on and the lock is ours.
for lock in "other-device:600000" "$own:99999999"; do
  printf '{"deviceId":"%s","deviceName":"x","heartbeat":%s}' "${lock%%:*}" "$(($(now_ms) - ${lock##*:}))" >"$APP_FOLDER/quorvane.lock"
  out=$(qvh <<<'{"id":1,"cmd":"data_folder_warnings","args":{}}' 2>/dev/null)
  expect_eq "$lock: starts" "$(answer "$out" 1)" '{"id":1,"ok":{"otherDevice":null,"conflictCopies":[]}}'
  # The default folder keeps no lock after the close; during the run it held ours.
  expect_eq "$lock: released" "$([ -e "$APP_FOLDER/quorvane.lock" ] && echo yes || echo no)" no
done
# Commands wait for the setup, which takes the lock.
session_start
send '{"id":1,"cmd":"harness_echo","args":{}}'
cp "$APP_FOLDER/quorvane.lock" "$QV_T/held"
session_end
expect_eq "held lock" "$(jq -c '[.deviceId == "'"$own"'", (.heartbeat | type)]' "$QV_T/held")" '[true,"number"]'
expect_eq "compact" "$(grep -c ' ' "$QV_T/held")" 0

# Open anyway for that device: one start, then the dialog again.
other_lock "$APP_FOLDER" 30000
printf 'other-device' >"$APP_FOLDER/open-anyway"
out=$(qvh <<<'{"id":1,"cmd":"data_folder_warnings","args":{}}' 2>/dev/null)
expect_eq "open anyway: starts" "$(answer "$out" 1 | jq -c '.ok.conflictCopies')" '[]'
expect_eq "open anyway: marker gone" "$([ -e "$APP_FOLDER/open-anyway" ] && echo yes || echo no)" no
other_lock "$APP_FOLDER" 30000
out=$(qvh </dev/null)
expect_eq "open anyway once" "$(jq -c '.dialog.title' <<<"$out")" '"Data folder in use on another computer"'
# A marker for another device is deleted and the dialog shown.
printf 'someone-else' >"$APP_FOLDER/open-anyway"
out=$(qvh </dev/null)
expect_eq "foreign marker: dialog" "$(jq -c '.dialog.title' <<<"$out")" '"Data folder in use on another computer"'
expect_eq "foreign marker: gone" "$([ -e "$APP_FOLDER/open-anyway" ] && echo yes || echo no)" no
# Open anyway through the dialog writes the marker (and restarts: a staged
# version stands in for the program).
stage_newer_version
out=$(qvh <<<'{"id":1,"cmd":"harness_answer_dialog","args":{"button":1}}')
expect_eq "answered open anyway: marker" "$(cat "$APP_FOLDER/open-anyway")" other-device
expect_eq "answered open anyway: restarted" "$(cat "$QV_T/restarts")" "restarted "
rm -rf "$XDG_DATA_HOME/app.quorvane.desktop/app"
rm -f "$APP_FOLDER/quorvane.lock" "$APP_FOLDER/open-anyway"

# Conflict copies beside the database and its log.
for f in "Quorvane (conflicted copy).db" "quorvane-old.db" "QUORVANE 2.db" "Quorvane.DB"; do : >"$APP_FOLDER/$f"; done
out=$(qvh <<<'{"id":1,"cmd":"data_folder_warnings","args":{}}')
want='{"otherDevice":null,"conflictCopies":["QUORVANE 2.db","Quorvane (conflicted copy).db","quorvane-old.db"]}'
expect_eq "conflicts: event" "$(jq -c 'select(.event)' <<<"$out")" \
  "{\"event\":\"quorvane://data-folder-warnings\",\"target\":null,\"payload\":$want}"
expect_eq "conflicts: command" "$(answer "$out" 1 | jq -c .ok)" "$want"
rm -f "$APP_FOLDER/Quorvane (conflicted copy).db" "$APP_FOLDER/quorvane-old.db" "$APP_FOLDER/QUORVANE 2.db" "$APP_FOLDER/Quorvane.DB"

# Close: the default folder keeps its log; a chosen one is folded in.
qvh </dev/null >/dev/null
expect_eq "default close: wal kept" "$([ -e "$APP_FOLDER/quorvane.db-wal" ] && echo yes || echo no)" yes
mkdir -p "$QV_T/elsewhere"
cp "$APP_FOLDER/quorvane.db" "$APP_FOLDER/quorvane.db-wal" "$QV_T/elsewhere/" 2>/dev/null
jq -n --arg p "$QV_T/elsewhere" '{path:$p}' >"$LOC"
qvh <<<'{"id":1,"cmd":"set_setting","args":{"key":"k","value":"v"}}' >/dev/null
expect_eq "chosen close: wal empty" "$(stat -c %s "$QV_T/elsewhere/quorvane.db-wal")" 0
expect_eq "chosen close: no lock" "$([ -e "$QV_T/elsewhere/quorvane.lock" ] && echo yes || echo no)" no

# A reader holding a transaction keeps the log from being folded in.
coproc READER { sqlite3 "$QV_T/elsewhere/quorvane.db"; }
echo "BEGIN; SELECT COUNT(*) FROM settings; SELECT 'ready';" >&"${READER[1]}"
read -r _count <&"${READER[0]}"; read -r _ready <&"${READER[0]}"
qvh <<<'{"id":1,"cmd":"set_setting","args":{"key":"k","value":"w"}}' >/dev/null 2>"$QV_T/err"
grep -q "cannot fold the write-ahead log in: the database is busy; the log is folded in at the next exit" "$QV_T/err" \
  || fail "busy: warning"
expect_eq "busy: lock removed" "$([ -e "$QV_T/elsewhere/quorvane.lock" ] && echo yes || echo no)" no
printf 'COMMIT;\n.quit\n' >&"${READER[1]}"
wait "$READER_PID" 2>/dev/null
finish
