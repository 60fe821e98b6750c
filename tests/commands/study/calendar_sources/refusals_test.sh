#!/usr/bin/env bash
# Calendar imports and refreshes that are refused: each answers its own
# text, and the run writes nothing, emits no study-changed event and marks
# no task catalog. A feed link's password and query appear in no answer and
# no log line. One run: the silent feed takes the whole 30 s time-out while
# the others are answered.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/study_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/study/calendar_sources/calendar_fixture.sh"

q "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at, deleted_at) VALUES
     ('s1', 'w1', 'Maths', 0, 0, NULL), ('s2', 'w2', 'Physics', 0, 0, NULL), ('s3', 'w1', 'Gone', 0, 0, 1);
   INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES ('a1', 'w1', 'Task', 0, 0)"
make_ca "$QV_T/tls" feed
start_feed PORT
start_feed REDIRECTS
start_feed TLS --cert "$QV_T/tls/feed.pem" --key "$QV_T/tls/feed.key"
closed=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

pad_calendar "$CAL/web_export.ics" "$CAL/over.ics" 16777217
printf '<!doctype html>\n<html><body>Calendar moved</body></html>\n' >"$CAL/page.html"
printf 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\nSUMMARY:caf\xe9\r\nDTSTART:20250106T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
  >"$CAL/latin1.ics"
# A fold that cuts "é" in two: its bytes are no UTF-8 until unfolded.
printf 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\nSUMMARY:caf\xc3\r\n \xa9\r\nDTSTART:20250106T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
  >"$CAL/split.ics"
mkfifo "$CAL/fifo.ics"
mkdir "$CAL/folder.ics"
truncate -s 16777217 "$CAL/sparse.ics"
web="http://127.0.0.1:$PORT"
secret="http://ann:s3cret@127.0.0.1"

cases=(
  "1|$(at "http://127.0.0.1:$REDIRECTS/redirect?status=301&to=/file/web_export.ics")|calendar HTTP 301 Moved Permanently (use the final calendar URL; redirects are not followed)"
  "2|$(at "$secret:$PORT/status/404?token=T0K")|calendar HTTP 404 Not Found (use the final calendar URL; redirects are not followed)"
  "3|$(at "$web/file/page.html")|iCalendar: expected a complete VCALENDAR"
  "4|$(at "$web/file/over.ics?length=0")|calendar exceeds 16 MiB"
  "5|$(at "$web/file/latin1.ics")|calendar must be UTF-8"
  "6|$(at "$secret:$PORT/silent?token=T0K")|calendar fetch: Timeout was reached"
  "7|$(at "$secret:$closed/feed.ics?token=T0K")|calendar fetch: Couldn't connect to server"
  "8|$(at "https://127.0.0.1:$TLS/file/web_export.ics")|calendar fetch: SSL peer certificate or SSH remote key was not OK"
  "9|$(at "HTTPS://127.0.0.1:$TLS/file/web_export.ics")|calendar links require http:// or https://"
  "10|$(at "webcal://ann:s3cret@127.0.0.1:$PORT/file/web_export.ics?token=T0K")|calendar links require http:// or https://"
  "11|$(at "ftp://127.0.0.1/web_export.ics")|calendar links require http:// or https://"
  "12|$(at "http://ann:s3cret@[::1?token=T0K")|calendar URL: invalid IPv6 address"
  "13|$(at "$CAL/missing.ics")|filesystem error: No such file or directory"
  "14|$(at "$CAL/fifo.ics")|filesystem error: not a regular file"
  "15|$(at /dev/zero)|filesystem error: not a regular file"
  "16|$(at "$CAL/folder.ics")|filesystem error: not a regular file"
  "17|$(at "$CAL/sparse.ics")|calendar exceeds 16 MiB"
  "18|$(at "$CAL/latin1.ics")|filesystem error: stream did not contain valid UTF-8"
  "27|$(at "$web/file/split.ics")|calendar must be UTF-8"
  "28|$(at "$CAL/split.ics")|filesystem error: stream did not contain valid UTF-8"
  "29|\"$CAL/web_export.ics\\u0000.x\"|filesystem error: path contains a NUL byte"
)
lines=()
for c in "${cases[@]}"; do
  IFS='|' read -r id location _ <<<"$c"
  lines+=("$(imp "$id" "$location")")
done
file=$(at "$CAL/web_export.ics")
lines+=(
  '{"id":0,"cmd":"harness_answer_dialog","args":{"paths":["rel.ics"]}}'
  "$(imp 19 null)"
  "$(imp 20 '"   "')"
  "$(imp 21 "$file" Calendar nope)"
  "$(imp 22 "$file" Calendar w1 ',"subjectId":"s2"')"
  "$(imp 23 "$file" Calendar w1 ',"subjectId":"s3"')"
  "$(imp 24 "$file" ' ')"
  "$(refresh 25 nope)"
  '{"id":26,"cmd":"delete_calendar_source","args":{"sourceId":"nope"}}'
)
cases+=(
  "21||unknown calendar workspace"
  "22||calendar subject does not belong to workspace"
  "23||calendar subject does not belong to workspace"
  "24||calendar source name is required"
)

before=$(whole_dump)
out=$(run "${lines[@]}")
failed_in "$out" "${cases[@]}"
for id in 25 26; do
  expect_eq "unknown source $id" "$(err_of "$out" "$id")" \
    '{"code":"database","message":"database error: Query returned no rows"}'
done
# The two pickers take their answers in the order they open: one gets the
# relative path, the other is cancelled when the input ends.
expect_eq "pickers" "$(for id in 19 20; do msg_of "$out" "$id"; done | sort)" \
  "$(printf '%s\n' "calendar import cancelled" "calendar path: not a local path: rel.ics")"
expect_eq "pickers: shown" "$(jq -c 'select(.dialog?) | .dialog' <<<"$out" | sort -u)" \
  '{"kind":"open","title":"Import a calendar"}'
expect_eq "redirect: one request" "$(curl -s "http://127.0.0.1:$REDIRECTS/count")" 1

expect_eq "nothing written" "$(whole_dump)" "$before"
expect_eq "no event" "$(events_in "$out")" 0
# With a task in w1, a mark would have written its catalog at the close.
[ -e "$V1/task-documents.json" ] && fail "a catalog was marked"
for word in s3cret T0K; do
  grep -qF "$word" <<<"$out" && fail "an answer holds $word"
  grep -qF "$word" "$APP_FOLDER/logs/quorvane.log" && fail "the log holds $word"
done

# The French texts.
out=$(printf '%s\n' "$(imp 1 "$(at "$web/status/404")")" "$(imp 2 "$(at "$web/file/over.ics")")" \
  "$(imp 3 '"webcal://x"')" "$(imp 4 "$file" Calendar nope)" | qvh LANG=fr_FR.UTF-8 2>/dev/null)
expect_eq "fr: status" "$(msg_of "$out" 1)" \
  $'calendrier HTTP 404 Not Found (utilisez l’adresse finale du calendrier\u202f; les redirections ne sont pas suivies)'
expect_eq "fr: size" "$(msg_of "$out" 2)" "le calendrier dépasse 16 Mio"
expect_eq "fr: scheme" "$(msg_of "$out" 3)" "les liens de calendrier doivent commencer par http:// ou https://"
expect_eq "fr: workspace" "$(msg_of "$out" 4)" "espace de travail du calendrier inconnu"
finish
