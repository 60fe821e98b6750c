#!/usr/bin/env bash
# What leaves the machine, from outside: without consent two starts without
# a display store and post nothing but a bug report; with consent a front-end
# error, its action, its stack frames and a front-end warning carrying the
# user's login name, e-mail address and file names store, post and log none
# of them.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/reports/reports_lib.sh"

posted_events() { jq -c '.body | split("\n")[2] | fromjson' "$RECORD"; }
stored_kinds() {  # the tag kind of every stored file, "-" for none
  local f
  for f in "$REPORTS"/*.envelope; do
    [ -f "$f" ] || continue
    file_event "$f" | jq -r '.tags.kind // "-"' 2>/dev/null || echo "-"
  done
}

# --- Consent off: the start's own warning (no tray without a display), the
# interface's reports and spans all stay home.
first_start
set_row errorReports.enabled false
start_collector
for run in 1 2; do
  start_run
  call log_frontend '{"entry":{"level":"warn","message":"a warning of run '$run'","report":true}}'
  call report_frontend_error '{"error":{"kind":"uncaught","name":"TypeError","message":"x is undefined","stack":null,"action":null}}'
  call report_hang '{"hang":{"durationMs":6000}}'
  call report_timing '{"timing":{"kind":"startup","durationMs":900}}'
  if [ $run = 2 ]; then
    call send_bug_report '{"report":{"description":"it broke","logs":null,"screenshot":null}}'
    bug_posted() { posted_events | jq -e 'select(.message == "it broke")' >/dev/null; }
    wait_until "no consent: the bug report posted" bug_posted
  fi
  stop_run
done
expect_eq "no consent: the start raised its warning" \
  "$(grep -c 'WARN  backend: no system tray, closing the window quits: no display' "$APP_FOLDER/logs/quorvane.log")" 3
expect_eq "no consent: nothing stored but bug reports" "$(stored_kinds | grep -vx bug-report | sort -u)" ""
expect_eq "no consent: only the bug report posted" \
  "$(posted_events | jq -r '.tags.kind // "-"' | tr '\n' ,)" "bug-report,"
stop_collector

# --- Consent on: the user's traces in every text of a front-end error.
login=$(id -un)
other=qv-student
texts=("/media/$login/" "/media/$other/" "ann.b@example.com" "ann@example.org" "cours.md" "notes de" "Documents/")
message="cannot open file://$HOME/Documents/notes de cours.md (/media/$login/USB/a.pdf) '/run/media/$other/k/b.pdf' for ann.b@example.com"
first_start
start_collector
start_run USER=$other
call report_frontend_error "$(jq -cn --arg m "$message" --arg s "Error: $message
    at save (quorvane://localhost/app.js:1:2)
    at read (file:///media/$login/USB/cours/reader.js:7:3)
    at open (file:///run/media/$other/k/opener.js:9:4)" \
  '{error: {kind: "handled", name: "Error", message: $m, stack: $s, action: "sharing with ann@example.org"}}')"
expect_ok "private: the error"
call log_frontend "$(jq -cn --arg m "mail ann.b@example.com about ~/Documents/notes de cours.md" \
  '{entry: {level: "warn", message: $m, report: true}}')"
expect_ok "private: the warning"
posted() { [ "$(posted_events | jq -r .logger | grep -c frontend)" -ge 2 ]; }
wait_until "private: both posted" posted
stop_run
stop_collector
for where in "$RECORD" "$APP_FOLDER/logs/quorvane.log" "$REPORTS"; do
  for text in "${texts[@]}"; do
    grep -rqF -- "$text" "$where" 2>/dev/null && fail "private: $(basename "$where") holds $text"
  done
done
error=$(posted_events | jq -c 'select(.platform == "javascript")')
expect_eq "private: what the error keeps" "$(jq -c '[.exception.values[0].value, .tags.action]' <<<"$error")" \
  '["cannot open <path>.md (/media/<user>/USB/a.pdf) '"'"'/run/media/<user>/k/b.pdf'"'"' for <email>","sharing with <email>"]'
expect_eq "private: the frames keep their file names and lines" \
  "$(jq -c '[.exception.values[0].stacktrace.frames[] | [.filename, .abs_path, .lineno]]' <<<"$error")" \
  '[["<path>/opener.js","<path>/opener.js",9],["<path>/reader.js","<path>/reader.js",7],["<path>/app.js","<path>/app.js",1]]'
expect_eq "private: the log line" "$(grep -c 'WARN  frontend: mail <email> about <path>.md$' "$APP_FOLDER/logs/quorvane.log")" 1
finish
