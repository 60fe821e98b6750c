# Shared by the report tests: a collector on loopback, settings rows written
# with sqlite3, and a harness run kept open on a fifo. Source after lib.sh.
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
DB="$APP_FOLDER/quorvane.db"
REPORTS="$APP_FOLDER/reports"
KEY=0123456789abcdef0123456789abcdef
RECORD="$QV_T/record"
RUN=
COLLECTOR=

# A first start makes the database; nothing else is kept.
first_start() {
  rm -rf "$APP_FOLDER"
  qvh </dev/null >/dev/null 2>&1
  rm -rf "$REPORTS"
}
# set_row KEY VALUE: one global settings row.
set_row() {
  sqlite3 "$DB" "DELETE FROM settings WHERE workspace_id IS NULL AND key = '$1';
    INSERT INTO settings VALUES (lower(hex(randomblob(16))), NULL, '$1', '$2', 0);"
}
# start_collector [STATUSES]: the collector on a free port; sets PORT and
# writes the service address of project 42 into the database.
start_collector() {
  rm -f "$RECORD" "$QV_T/collector.out"
  touch "$RECORD"
  /usr/bin/python3 "$QV_SOURCE_DIR/tests/fakes/collector.py" --record "$RECORD" --statuses "${1:-}" \
    >"$QV_T/collector.out" 2>"$QV_T/collector.err" &
  COLLECTOR=$!
  PORT=
  for _ in $(seq 200); do
    PORT=$(head -1 "$QV_T/collector.out" 2>/dev/null)
    [ -n "$PORT" ] && break
    sleep 0.05
  done
  [ -n "$PORT" ] || fail "the collector did not start: $(cat "$QV_T/collector.err")"
  set_row errorReports.dsn "http://$KEY@127.0.0.1:$PORT/42"
}
stop_collector() {
  [ -n "$COLLECTOR" ] && kill "$COLLECTOR" 2>/dev/null && wait "$COLLECTOR" 2>/dev/null
  COLLECTOR=
}
# start_run [ENV…]: the harness with stdin open on fd 3 and upload lines on.
start_run() {
  rm -f "$QV_T/in" "$QV_T/out" "$QV_T/err"
  mkfifo "$QV_T/in"
  dbus-run-session -- env QUORVANE_LOG=reports=debug "$@" "$QV_HARNESS" <"$QV_T/in" >"$QV_T/out" 2>"$QV_T/err" &
  RUN=$!
  exec 3>"$QV_T/in"
  NEXT=0
}
stop_run() {
  exec 3>&-
  wait "$RUN"
  RUN_STATUS=$?
  RUN=
}
trap 'stop_collector; [ -n "$RUN" ] && kill "$RUN" 2>/dev/null; chmod -R u+rwX "$QV_T" 2>/dev/null; rm -rf "$QV_T"' EXIT

# wait_until DESCRIPTION COMMAND…: polls for at most 20 s.
wait_until() {
  local what=$1
  shift
  for _ in $(seq 400); do
    "$@" && return 0
    sleep 0.05
  done
  fail "timed out waiting for $what"
  return 1
}
# call CMD ARGS_JSON: sends one command and waits for its answer, left in ANSWER.
call() {
  NEXT=$((NEXT + 1))
  printf '{"id":%d,"cmd":"%s","args":%s}\n' "$NEXT" "$1" "$2" >&3
  wait_until "the answer to $1" grep -q "^{\"id\":$NEXT," "$QV_T/out"
  ANSWER=$(grep "^{\"id\":$NEXT," "$QV_T/out" | head -1)
}
# call_file CMD FILE: the same with the arguments read from a file.
call_file() {
  NEXT=$((NEXT + 1))
  { printf '{"id":%d,"cmd":"%s","args":' "$NEXT" "$1"; tr -d '\n' <"$2"; printf '}\n'; } >&3
  wait_until "the answer to $1" grep -q "^{\"id\":$NEXT," "$QV_T/out"
  ANSWER=$(grep "^{\"id\":$NEXT," "$QV_T/out" | head -1)
}
expect_ok() { expect_eq "$1" "$ANSWER" "{\"id\":$NEXT,\"ok\":${2:-null}}"; }
# The number of requests the collector recorded.
requests() { wc -l <"$RECORD"; }
has_requests() { [ "$(requests)" -ge "$1" ]; }
# The event (line 3) of request N (from 1), or of a stored file.
request_event() { sed -n "${1}p" "$RECORD" | jq -r .body | sed -n 3p; }
file_event() { sed -n 3p "$1"; }
# An upload line for a stored file name: "sent: status 200", "kept: …".
upload_line() { grep -q "DEBUG reports: $1: $2" "$QV_T/err"; }
# stored_with JQ_FILTER: the stored files whose event passes the filter.
stored_with() {
  local f
  for f in "$REPORTS"/*.envelope; do
    [ -f "$f" ] || continue
    file_event "$f" | jq -e "$1" >/dev/null 2>&1 && echo "$f"
  done
}
count_stored_with() { stored_with "$1" | grep -c . ; }
# A hand-made envelope file whose event says MARK.
make_envelope() {
  mkdir -p "$REPORTS"
  local event
  event=$(jq -cn --arg m "$2" '{event_id:"00000000000000000000000000000000",message:$m,tags:{}}')
  printf '{"event_id":"00000000-0000-0000-0000-000000000000"}\n{"length":%d,"type":"event"}\n%s\n' \
    "${#event}" "$event" >"$REPORTS/$1"
}
