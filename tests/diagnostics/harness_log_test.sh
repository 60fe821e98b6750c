#!/usr/bin/env bash
# The program log through the harness: lines, faults and the log commands.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"

log="$APP_FOLDER/logs/quorvane.log"
out=$(qvh 2>"$QV_T/stderr" <<'EOF'
{"id":1,"cmd":"harness_log","args":{"level":"warn","target":"backend","message":"first\nsecond\rthird"}}
{"id":2,"cmd":"harness_fault","args":{"message":"the fault"}}
{"id":3,"cmd":"read_recent_log","args":{}}
EOF
)
expect_eq "exit" "$?" 0
expect_eq "log answer" "$(answer "$out" 1)" '{"id":1,"ok":null}'
expect_eq "fault code" "$(answer "$out" 2 | jq -r .err.code)" shell
grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z WARN  backend: first$' "$log" ||
  fail "warn line"
expect_eq "continuations" "$(grep -c '^    \(second\|third\)$' "$log")" 2
grep -qE 'ERROR panic: .*harness_commands\.cpp:[0-9]+:[0-9]+.*the fault' "$log" || fail "panic line with its source place"
# Every line of the log is also on stderr.
while IFS= read -r line; do
  grep -qxF -- "$line" "$QV_T/stderr" || fail "not on stderr: $line"
done <"$log"
# The tail the interface reads holds the lines written before it.
jq -r .ok <<<"$(answer "$out" 3)" | grep -q "WARN  backend: first" || fail "recent log"

# open_log_folder with the real GIO launch: a recording default handler for
# folders, no system handlers.
mkdir -p "$XDG_DATA_HOME/applications" "$QV_T/empty"
cat >"$QV_T/rec.sh" <<REC
#!/bin/sh
printf '%s\n' "\$1" >>"$QV_T/received"
REC
chmod +x "$QV_T/rec.sh"
cat >"$XDG_DATA_HOME/applications/rec.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$QV_T/rec.sh %f
MimeType=inode/directory;
NoDisplay=true
DESKTOP
open='{"id":1,"cmd":"open_log_folder","args":{}}'

# No handler yet: the translated error with GIO's own text.
out=$(qvh XDG_DATA_DIRS="$QV_T/empty" XDG_CONFIG_DIRS="$QV_T/empty" <<<"$open" 2>/dev/null)
jq -e '.err.code == "invalid" and (.err.message | startswith("cannot open the log folder: ")) and (.err.message | length > 28)' \
  <<<"$out" >/dev/null || fail "english error: $out"
out=$(qvh XDG_DATA_DIRS="$QV_T/empty" XDG_CONFIG_DIRS="$QV_T/empty" LANG=fr_FR.UTF-8 <<<"$open" 2>/dev/null)
jq -e '.err.code == "invalid" and (.err.message | startswith("impossible d’ouvrir le dossier du journal\u00a0: "))' \
  <<<"$out" >/dev/null || fail "french error: $out"

printf '[Default Applications]\ninode/directory=rec.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
out=$(qvh XDG_DATA_DIRS="$QV_T/empty" XDG_CONFIG_DIRS="$QV_T/empty" <<<"$open" 2>/dev/null)
expect_eq "opened" "$out" '{"id":1,"ok":null}'
wait_until "the handler to run" test -s "$QV_T/received"
expect_eq "handler got the logs folder" "$(cat "$QV_T/received" 2>/dev/null)" "$APP_FOLDER/logs"
finish
