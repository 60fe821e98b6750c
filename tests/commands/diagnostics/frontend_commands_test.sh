#!/usr/bin/env bash
# The interface's diagnostics commands through the harness: how their records
# are read and refused, their log lines, and the reports they store. The
# service address is the test build's closed port, so every stored file stays
# in reports/ to be looked at.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/reports/reports_lib.sh"
LOG="$APP_FOLDER/logs/quorvane.log"
# A jq definition: an RFC 3339 text with milliseconds as Unix milliseconds.
millis='def millis: capture("^(?<s>.*)\\.(?<ms>[0-9]{3})Z$") | ((.s + "Z") | fromdateiso8601) * 1000 + (.ms | tonumber); '

# --- Reading: whole refusal texts.
first_start
start_run
refused() {
  call "$1" "$2"
  expect_eq "$1 $2" "$(jq -r .err <<<"$ANSWER")" "$3"
}
refused log_frontend '{"entry":{"level":"warn"}}' \
  "invalid args \`entry\` for command \`log_frontend\`: missing field \`message\`"
refused log_frontend '{"entry":{"level":"warn","message":"m","report":null}}' \
  "invalid args \`entry\` for command \`log_frontend\`: invalid type: null, expected a boolean"
refused log_frontend '{"entry":{"level":"warn","message":"m","breadcrumbs":null}}' \
  "invalid args \`entry\` for command \`log_frontend\`: invalid type: null, expected a sequence"
refused log_frontend '{"entry":{"level":"warn","message":"m","breadcrumbs":[{"timestamp":1,"category":"c","message":"m","level":"info","data":null}]}}' \
  "invalid args \`entry\` for command \`log_frontend\`: invalid type: null, expected a map"
refused log_frontend '{"entry":["warn"]}' \
  "invalid args \`entry\` for command \`log_frontend\`: invalid length 1, expected struct FrontendLog with 4 elements"
refused log_frontend '{"entry":["warn","m",false,[],1]}' \
  "invalid args \`entry\` for command \`log_frontend\`: invalid length 5, expected fewer elements in array"
refused log_frontend '{"entry":"warn"}' \
  "invalid args \`entry\` for command \`log_frontend\`: invalid type: string \"warn\", expected struct FrontendLog"
refused log_frontend '{}' \
  "invalid args \`entry\` for command \`log_frontend\`: command log_frontend missing required key entry"
refused report_hang '{"hang":{"durationMs":1500.5}}' \
  "invalid args \`hang\` for command \`report_hang\`: invalid type: floating point \`1500.5\`, expected u64"
refused report_hang '{"hang":{"durationMs":-1}}' \
  "invalid args \`hang\` for command \`report_hang\`: invalid value: integer \`-1\`, expected u64"
refused report_hang '{"hang":[]}' \
  "invalid args \`hang\` for command \`report_hang\`: invalid length 0, expected struct Hang with 2 elements"
refused report_timing '{"timing":["startup"]}' \
  "invalid args \`timing\` for command \`report_timing\`: invalid length 1, expected struct Timing with 3 elements"
refused report_frontend_error '{"error":["uncaught","E","m"]}' \
  "invalid args \`error\` for command \`report_frontend_error\`: invalid length 3, expected struct FrontendError with 6 elements"
refused send_bug_report '{"report":["d"]}' \
  "invalid args \`report\` for command \`send_bug_report\`: invalid length 1, expected struct BugReport with 3 elements"
refused send_bug_report '{"report":{"description":"d","description":"e"}}' \
  "invalid args \`report\` for command \`send_bug_report\`: duplicate field \`description\`"
call log_frontend '{"entry":["warn","array form"]}'
expect_ok "array form"
call log_frontend '{"entry":{"level":"warn","message":"unknown keys","extra":1,"report":false}}'
expect_ok "unknown keys"
call report_hang '{"hang":{"durationMs":1500,"breadcrumbs":[{"timestamp":1.5,"category":"c","message":"m","level":"info"}]}}'
expect_ok "fractional crumb time"

# --- Levels: exactly "warn" and "error"; a refused record logs nothing.
for level in warn WARN Error error info; do
  call log_frontend "{\"entry\":{\"level\":\"$level\",\"message\":\"level $level\",\"report\":true}}"
done
stop_run
expect_eq "levels: the log" "$(grep -o '\(WARN \|INFO \|ERROR\) frontend: level .*' "$LOG" | tr '\n' ,)" \
  "WARN  frontend: level warn,INFO  frontend: level WARN,INFO  frontend: level Error,ERROR frontend: level error,INFO  frontend: level info,"
expect_eq "levels: reported" "$(count_stored_with '.message | startswith("level ")')" 2
grep -q "frontend: m$" "$LOG" && fail "a refused record was logged"

# --- Warnings: one report per grouping text; crumbs; long texts; scrubbing.
first_start
start_run
call log_frontend '{"entry":{"level":"warn","message":"page 4 of 30","report":true}}'
call log_frontend '{"entry":{"level":"warn","message":"page 17 of 3","report":true}}'
expect_eq "warnings: one envelope" "$(count_stored_with '.logger == "frontend"')" 1
expect_eq "warnings: fingerprint" "$(file_event "$(stored_with '.logger == "frontend"')" | jq -c .fingerprint)" \
  '["warning","frontend","page # of #"]'
jq -nc '{entry: {level: "error", message: ("m" * 12000), report: true,
  breadcrumbs: ([range(1; 56) | {timestamp: 1000, category: "ui.click", message: "crumb \(.)", level: "info"}]
    + [{timestamp: 2000, category: "ipc", message: ("é" * 300), level: "error", data: {duration_ms: 12}}])}}' >"$QV_T/long.json"
call_file log_frontend "$QV_T/long.json"
event=$(file_event "$(stored_with '.level == "error"')")
expect_eq "warnings: crumbs" "$(jq -c '.breadcrumbs.values | [length, .[0].message, .[-1].type, .[-1].level, .[-1].data, (.[-1].message | length)]' <<<"$event")" \
  '[40,"crumb 17","query","error",{"duration_ms":12},201]'
expect_eq "warnings: crumb cut" "$(jq -r '.breadcrumbs.values[-1].message[-1:]' <<<"$event")" "…"
expect_eq "warnings: message cut" "$(jq -r '.message | [length, .[-1:]] | map(tostring) | join(" ")' <<<"$event")" "10001 …"

stack="at f (file://$HOME/app/main.js:1:2)"
call report_frontend_error "{\"error\":{\"kind\":\"handled\",\"name\":\"Error\",\"message\":\"cannot open \\\"Diary\\\" in $HOME/notes/a.md\",\"stack\":\"$stack\",\"action\":\"saving $HOME/notes/a.md\"}}"
event=$(file_event "$(stored_with '.platform == "javascript"')")
expect_eq "scrub: exception" "$(jq -c '.exception.values[0] | [.value, .mechanism.handled, .stacktrace.frames[0].filename]' <<<"$event")" \
  "[\"cannot open \\\"…\\\" in <path>.md\",true,\"<path>/main.js\"]"
expect_eq "scrub: action" "$(jq -r .tags.action <<<"$event")" "saving <path>.md"
expect_eq "scrub: the log" "$(grep -c "ERROR frontend: saving <path>.md: Error: cannot open \"…\" in <path>.md" "$LOG")" 1
call send_bug_report "{\"report\":{\"description\":\"lost \\\"Diary\\\" in $HOME/notes\",\"logs\":\"log of $HOME\"}}"
event=$(file_event "$(stored_with '.logger == "user-report"')")
expect_eq "scrub: bug report" "$(jq -c '[.message, .extra.logs]' <<<"$event")" '["lost \"Diary\" in ~/notes","log of ~"]'
stop_run
grep -q "$HOME" "$REPORTS"/*.envelope && fail "scrub: the home folder left in a report"

# A warning dropped without consent does not use up its text.
first_start
set_row errorReports.enabled false
start_run
call log_frontend '{"entry":{"level":"warn","message":"held back 1","report":true}}'
call set_setting '{"key":"errorReports.enabled","value":"true"}'
call log_frontend '{"entry":{"level":"warn","message":"held back 2","report":true}}'
stop_run
expect_eq "consent: the key kept" "$(count_stored_with '.message == "held back 2"')" 1
expect_eq "consent: the dropped one" "$(count_stored_with '.message == "held back 1"')" 0

# --- Hangs: the log line; five reports a run, counted only with consent.
first_start
start_run
for _ in 1 2 3 4 5 6; do call report_hang '{"hang":{"durationMs":1500}}'; done
stop_run
expect_eq "hangs: log lines" "$(grep -c 'WARN  slow: interface frozen for 1500 ms$' "$LOG")" 6
expect_eq "hangs: five reports" "$(count_stored_with '.fingerprint == ["app-hang"]')" 5
event=$(file_event "$(stored_with '.fingerprint == ["app-hang"]' | head -1)")
expect_eq "hangs: the event" "$(jq -c '[.level, .logger, .extra.duration_ms, .tags.layer, .exception.values[0]]' <<<"$event")" \
  '["warning","frontend",1500,"frontend",{"type":"App Hanging","value":"App hanging for at least 1500 ms.","mechanism":{"type":"AppHang","handled":true}}]'

first_start
set_row errorReports.enabled false
start_run
for _ in 1 2 3; do call report_hang '{"hang":{"durationMs":1500}}'; done
call set_setting '{"key":"errorReports.enabled","value":"true"}'
for _ in 1 2 3 4 5; do call report_hang '{"hang":{"durationMs":1500}}'; done
stop_run
expect_eq "hangs: without consent not counted" "$(count_stored_with '.fingerprint == ["app-hang"]')" 5

first_start
jq -nc '{hang: {durationMs: 1500, breadcrumbs: [range(1; 61) | {timestamp: 1000, category: "ui", message: "crumb \(.)", level: "info"}]}}' >"$QV_T/hang.json"
start_run
call_file report_hang "$QV_T/hang.json"
stop_run
event=$(file_event "$(stored_with '.fingerprint == ["app-hang"]')")
expect_eq "hangs: crumbs" "$(jq -c '.breadcrumbs.values | [length, .[0].message, .[39].message, (.[40] | del(.timestamp))]' <<<"$event")" \
  '[41,"crumb 21","crumb 60",{"type":"error","category":"app.hang","message":"Interface stopped answering","level":"warning","data":{}}]'
# The hang crumb is 1.5 s before the event.
expect_eq "hangs: crumb time" "$(jq -r "$millis"'[.timestamp, .breadcrumbs.values[40].timestamp] | map(millis) | .[0] - .[1]' <<<"$event")" 1500

# --- Timing: a startup span; nothing for other kinds or without consent.
first_start
start_run
call report_timing '{"timing":{"kind":"startup","durationMs":1200}}'
for t in '{"kind":"Startup","durationMs":5}' '{"kind":"command","durationMs":5}' '{"kind":"command","durationMs":5,"name":""}'; do
  call report_timing "{\"timing\":$t}"
  expect_ok "timing $t"
done
stop_run
timing=$(ls "$REPORTS" | grep -- '-timing\.envelope$')
expect_eq "timing: one file" "$(grep -c . <<<"$timing")" 1
span=$(file_event "$REPORTS/$timing")
expect_eq "timing: item header" "$(sed -n 2p "$REPORTS/$timing" | jq -r .type)" transaction
expect_eq "timing: span" "$(jq -c '[.type, .transaction, .contexts.trace.op, .tags["os.name"]]' <<<"$span")" \
  '["transaction","startup","app.start","linux"]'
expect_eq "timing: duration" "$(jq -r "$millis"'[.start_timestamp, .timestamp] | map(millis) | .[1] - .[0]' <<<"$span")" 1200
# Turning consent off drops the stored span, and a timing sent after it is not stored.
start_run
call set_setting '{"key":"errorReports.enabled","value":"false"}'
call report_timing '{"timing":{"kind":"startup","durationMs":7}}'
stop_run
expect_eq "timing: none without consent" "$(ls "$REPORTS" | grep -c -- '-timing\.envelope$')" 0

# --- Bug reports: the checks in order, in English and French.
big() { head -c "$1" /dev/zero | tr '\0' A; }
printf '{"report":{"description":"shot","screenshot":"%s"}}' "$(big 700001)" >"$QV_T/too_large.json"
printf '{"report":{"description":"shot","screenshot":"%s"}}' "$(big 700000)" >"$QV_T/largest.json"
for lang in C.UTF-8 fr_FR.UTF-8; do
  text() { sed -n "s/^$1 = //p" "$QV_SOURCE_DIR/messages/$([ "$lang" = C.UTF-8 ] && echo en || echo fr).txt"; }
  first_start
  set_row errorReports.dsn ""
  start_run LANG="$lang"
  call send_bug_report '{"report":{"description":"   "}}'
  expect_eq "$lang: no address" "$(jq -c .err <<<"$ANSWER")" "{\"code\":\"invalid\",\"message\":\"$(text error.reports_unavailable)\"}"
  stop_run
  first_start
  start_run LANG="$lang"
  call send_bug_report '{"report":{"description":" \t\n ","screenshot":"x"}}'
  expect_eq "$lang: blank" "$(jq -r .err.message <<<"$ANSWER")" "$(text error.report_description_empty)"
  call_file send_bug_report "$QV_T/too_large.json"
  expect_eq "$lang: too large" "$(jq -r .err.message <<<"$ANSWER")" "$(text error.report_screenshot_too_large)"
  call_file send_bug_report "$QV_T/largest.json"
  first=$(jq -r .ok <<<"$ANSWER")
  call send_bug_report '{"report":{"description":"again"}}'
  second=$(jq -r .ok <<<"$ANSWER")
  stop_run
  [[ $first =~ ^[0-9a-f]{8}$ ]] || fail "$lang: reference $first"
  [ "$first" != "$second" ] || fail "$lang: two reports with one reference"
  event=$(file_event "$(stored_with '.message == "shot"')")
  expect_eq "$lang: the reference" "$(jq -r '.event_id[0:8]' <<<"$event")" "$first"
  expect_eq "$lang: the event" "$(jq -c '[.level, .logger, .fingerprint == ["bug-report", .event_id], .tags.kind, (.extra.screenshot | length)]' <<<"$event")" \
    '["info","user-report",true,"bug-report",700000]'
  expect_eq "$lang: screenshot link" "$(jq -r '.tags.screenshot == "https://127.0.0.1:9/report-screenshot/" + .event_id' <<<"$event")" true
  expect_eq "$lang: a bug report writes no line" "$(grep -c 'frontend: ' "$LOG")" 0
done

# --- An address that does not parse: one WARN line naming the fault, never
# the address or its key; no client, so a bug report is unavailable.
first_start
set_row errorReports.dsn "https://$KEY@reports.example"
start_run
call send_bug_report '{"report":{"description":"d"}}'
expect_eq "bad address: unavailable" "$(jq -r .err.message <<<"$ANSWER")" "bug reports are not available in this build"
call log_frontend '{"entry":{"level":"warn","message":"no client","report":true}}'
expect_ok "bad address: log_frontend"
stop_run
expect_eq "bad address: the line" "$(grep -c 'WARN  backend: cannot use the error-report address: the DSN has no project$' "$LOG")" 1
grep -q "$KEY" "$LOG" "$QV_T/err" "$QV_T/out" && fail "bad address: the key was written out"
[ -e "$REPORTS" ] && fail "bad address: a report was stored"
finish
