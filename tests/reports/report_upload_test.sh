#!/usr/bin/env bash
# The report store and its upload through the harness against a loopback
# collector: the request, the statuses that delete or keep a file, consent,
# and files that are never posted.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/reports/reports_lib.sh"

stack='TypeError: x is undefined\n    at inner (http://127.0.0.1:3000/_next/static/chunks/a.js:10:20)\n    at outer (quorvane://localhost/b.js:30:40)'
frontend_error="{\"error\":{\"kind\":\"uncaught\",\"name\":\"TypeError\",\"message\":\"x is undefined\",\"stack\":\"$stack\"}}"
is_frontend='.logger == "frontend"'

# --- One report_frontend_error with consent: one POST, its headers, its lines.
first_start
start_collector
start_run
call report_frontend_error "$frontend_error"
expect_ok "upload: the answer"
frontend_requests() { jq -c 'select(.body | split("\n")[2] | fromjson | .logger == "frontend")' "$RECORD"; }
has_frontend_request() { [ -n "$(frontend_requests)" ]; }
wait_until "the uploaded error" has_frontend_request
no_frontend_file() { [ "$(count_stored_with "$is_frontend")" -eq 0 ]; }
wait_until "the file deleted after the 200" no_frontend_file
stop_run
request=$(frontend_requests)
expect_eq "upload: one request" "$(grep -c . <<<"$request")" 1
expect_eq "upload: method and path" "$(jq -r '.method + " " + .path' <<<"$request")" "POST /api/42/envelope/"
expect_eq "upload: auth" "$(jq -r '.headers["X-Sentry-Auth"]' <<<"$request")" \
  "Sentry sentry_key=$KEY, sentry_version=7, sentry_client=quorvane/0.2.0-preview.29"
expect_eq "upload: content type" "$(jq -r '.headers["Content-Type"]' <<<"$request")" "application/x-sentry-envelope"
body=$(jq -r .body <<<"$request")
line1=$(sed -n 1p <<<"$body")
line3=$(sed -n 3p <<<"$body")
grep -qE '^\{"event_id":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"\}$' <<<"$line1" ||
  fail "upload: line 1 is $line1"
expect_eq "upload: line 2" "$(sed -n 2p <<<"$body")" "{\"length\":$(printf '%s' "$line3" | wc -c),\"type\":\"event\"}"
expect_eq "upload: three lines" "$(jq -j .body <<<"$request" | wc -l)" 3
expect_eq "upload: event id" "$(jq -r .event_id <<<"$line3")" "$(jq -r '.event_id | gsub("-"; "")' <<<"$line1")"
expect_eq "upload: event" "$(jq -c '[.level, .logger, .platform, .release, .environment, .server_name, has("user")]' <<<"$line3")" \
  '["error","frontend","javascript","quorvane@0.2.0-preview.29","preview","",false]'
expect_eq "upload: frames" "$(jq -c '.exception.values[0] | [.type, .value, .mechanism, [.stacktrace.frames[] | [.function, .filename, .lineno, .colno]]]' <<<"$line3")" \
  '["TypeError","x is undefined",{"type":"uncaught","handled":false},[["outer","<path>/b.js",30,40],["inner","<path>/a.js",10,20]]]'
grep -qE '"timestamp":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z"' <<<"$line3" || fail "upload: timestamp"
expect_eq "upload: os context" "$(jq -r '.contexts.os.name | length > 0' <<<"$line3")" true
stop_collector

# --- Statuses: a hand-made file a and b, oldest first, then the run's own.
# The start's pass and the one its no-tray warning wakes both meet file a
# first, so the status is given twice.
kept_twice() { [ "$(grep -c "0000000000000001-a.envelope: kept: status $1" "$QV_T/err")" -ge 2 ]; }
for status in 200 400 413 429 503; do
  first_start
  make_envelope 0000000000000001-a.envelope "file a"
  make_envelope 0000000000000002-b.envelope "file b"
  start_collector "$status,$status"
  start_run
  case $status in
    2* | 40* | 413)
      wait_until "$status: a answered" upload_line 0000000000000001-a.envelope "sent: status $status"
      [ -e "$REPORTS/0000000000000001-a.envelope" ] && fail "$status: file a kept"
      expect_eq "$status: first request" "$(request_event 1 | jq -r .message)" "file a"
      ;;
    *)
      wait_until "$status: a kept" kept_twice "$status"
      expect_eq "$status: b not posted" "$(jq -r '.body | split("\n")[2] | fromjson | .message' "$RECORD" | tr '\n' ,)" \
        "file a,file a,"
      [ -e "$REPORTS/0000000000000001-a.envelope" ] || fail "$status: file a gone"
      call report_frontend_error "$frontend_error"
      wait_until "$status: the next pass" has_frontend_request
      messages=$(jq -r '.body | split("\n")[2] | fromjson | .message // .logger' "$RECORD" | tr '\n' ',')
      case $messages in
        "file a,file a,file a,file b,"*frontend,) ;;
        *) fail "$status: the order of requests: $messages" ;;
      esac
      wait_until "$status: both sent" upload_line 0000000000000002-b.envelope "sent: status 200"
      ;;
  esac
  stop_run
  stop_collector
done

# --- A refused connection keeps the file and ends the pass; the next start
# sends both, oldest first.
first_start
make_envelope 0000000000000001-a.envelope "file a"
make_envelope 0000000000000002-b.envelope "file b"
start_run
wait_until "refused: a kept" upload_line 0000000000000001-a.envelope "kept: Couldn't connect to server"
call report_frontend_error "$frontend_error"
stop_run
expect_eq "refused: b never tried" "$(grep -c '0000000000000002-b.envelope' "$QV_T/err")" 0
start_collector
start_run
wait_until "refused: the stored error sent" has_frontend_request
stop_run
messages=$(jq -r '.body | split("\n")[2] | fromjson | .message // .logger' "$RECORD" | tr '\n' ',')
case $messages in
  "file a,file b,"*frontend*) ;;
  *) fail "refused: the order of requests: $messages" ;;
esac
stop_collector

# --- Consent: absent, "true" and "FALSE" are on.
for consent in absent true FALSE; do
  first_start
  [ "$consent" = absent ] || set_row errorReports.enabled "$consent"
  start_collector
  start_run
  call report_frontend_error "$frontend_error"
  wait_until "consent $consent: posted" has_frontend_request
  stop_run
  stop_collector
done

# "false": the log line, no file; a bug report is stored and posted.
first_start
set_row errorReports.enabled false
start_collector
start_run
call report_frontend_error "$frontend_error"
expect_ok "no consent: answered"
grep -q "ERROR frontend: TypeError: x is undefined" "$APP_FOLDER/logs/quorvane.log" || fail "no consent: the log line"
expect_eq "no consent: nothing stored" "$(count_stored_with true)" 0
call send_bug_report '{"report":{"description":"it broke"}}'
reference=$(jq -r .ok <<<"$ANSWER")
bug_request() { [ "$(jq -r '.body | split("\n")[2] | fromjson | .message' "$RECORD")" = "it broke" ]; }
wait_until "no consent: the bug report posted" bug_request
expect_eq "no consent: the reference" "$(request_event 1 | jq -r '.event_id[0:8]')" "$reference"
stop_run
expect_eq "no consent: only the bug report" "$(requests)" 1
stop_collector

# Turning reports off deletes what is stored and is no bug report: at once
# in the run that turns them off, and at the next start for files stored
# before. Nothing listens, so every file stays until then.
is_bug='.tags.kind == "bug-report"'
store_three() {
  call report_frontend_error "$frontend_error"
  call report_timing '{"timing":{"kind":"startup","durationMs":900}}'
  call send_bug_report '{"report":{"description":"it broke"}}'
  expect_eq "$1: stored" \
    "$(count_stored_with "$is_frontend"),$(ls "$REPORTS" | grep -c -- '-timing.envelope$'),$(count_stored_with "$is_bug")" "1,1,1"
}
left() { ls "$REPORTS" | grep -c '\.envelope$'; }
first_start
start_run
store_three "consent off now"
call set_setting '{"key":"errorReports.enabled","value":"false"}'
expect_ok "consent off now: set_setting"
expect_eq "consent off now: only the bug report left" "$(left),$(count_stored_with "$is_bug")" "1,1"
stop_run

first_start
start_run
store_three "consent off before"
stop_run
set_row errorReports.enabled false
start_run
only_the_bug_report() { [ "$(left)" = 1 ]; }
wait_until "consent off before: the files deleted" only_the_bug_report
expect_eq "consent off before: the bug report kept" "$(count_stored_with "$is_bug")" 1
call set_setting '{"key":"errorReports.enabled","value":"true"}'
expect_ok "consent off before: set_setting"
call report_frontend_error "$frontend_error"
expect_eq "consent on again: stored again" "$(count_stored_with "$is_frontend")" 1
stop_run

# --- Never posted: a symlink and a folder named like envelopes.
first_start
mkdir -p "$REPORTS"
make_envelope target "the symlink's target"
mv "$REPORTS/target" "$QV_T/target"
ln -s "$QV_T/target" "$REPORTS/0000000000000000-x.envelope"
mkdir "$REPORTS/0000000000000000-y.envelope"
make_envelope 0000000000000001-a.envelope "file a"
start_collector
start_run
wait_until "links: a sent" upload_line 0000000000000001-a.envelope "sent: status 200"
stop_run
grep -q "symlink's target" "$RECORD" && fail "links: the symlink was posted"
expect_eq "links: nothing said of them" "$(grep -c -- '-[xy].envelope' "$QV_T/err")" 0
[ -L "$REPORTS/0000000000000000-x.envelope" ] && [ -d "$REPORTS/0000000000000000-y.envelope" ] ||
  fail "links: the symlink or the folder was touched"
stop_collector

# --- `reports` is a regular file: nothing stored, the commands still answer.
first_start
printf 'not a folder' >"$REPORTS"
start_run
call report_frontend_error "$frontend_error"
expect_ok "reports file: report_frontend_error"
call log_frontend '{"entry":{"level":"error","message":"no folder","report":true}}'
expect_ok "reports file: log_frontend"
call send_bug_report '{"report":{"description":"cannot be kept"}}'
expect_eq "reports file: bug report" "$(jq -c .err <<<"$ANSWER")" \
  '{"code":"invalid","message":"the bug report could not be saved"}'
stop_run
expect_eq "reports file: unchanged" "$(cat "$REPORTS")" "not a folder"
finish
