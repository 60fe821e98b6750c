# Sourced after the page fixture: one harness session that takes requests
# one at a time, in order.
# session_open [ENV...]: starts a harness that lives until session_close.
session_open() {
  QV_SESSION_OUT="$QV_T/session.out"
  : >"$QV_SESSION_OUT"
  coproc QVS { qvh "$@" 2>"$QV_T/session.err"; }
  QV_SESSION_PID=$QVS_PID
  exec 7>&"${QVS[1]}" 8<&"${QVS[0]}"
  # Only 7 and 8 stay open, so closing 7 ends the harness's input.
  eval "exec ${QVS[1]}>&- ${QVS[0]}<&-"
}
# send LINE: sends one request and prints its answer once it came (events and
# dialogs before it go to $QV_SESSION_OUT as well).
send() {
  printf '%s\n' "$1" >&7
  await_answer "$(jq -r .id <<<"$1")"
}
# send_file ID FILE: sends the request line held in FILE (large bodies), then
# prints the answer of request ID.
send_file() {
  cat "$2" >&7
  await_answer "$1"
}
await_answer() {
  local id=$1 line
  while IFS= read -r -t 120 line <&8; do
    printf '%s\n' "$line" >>"$QV_SESSION_OUT"
    if [[ $line == "{\"id\":$id,"* ]]; then
      printf '%s\n' "$line"
      return 0
    fi
  done
  echo "FAIL: no answer to request $id" >&2
  return 1
}
# harness_pid: the harness process among the session's descendants.
harness_pid() {
  ps -eo pid=,ppid=,comm= | awk -v root="$QV_SESSION_PID" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      for (p in name) {
        if (name[p] != "qv-harness") continue
        for (q = p; q in parent && q != 1; q = parent[q]) if (q == root) { print p; exit }
      }
      exit 1
    }'
}
# peak_kib PID: the process's resident peak so far (VmHWM), in KiB.
peak_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }
session_close() {
  exec 7>&- 8<&-
  wait "$QV_SESSION_PID" 2>/dev/null
}
# Compact ok and err of one answer line.
ok() { jq -c .ok <<<"$1"; }
err() { jq -c .err <<<"$1"; }
msg() { jq -r .err.message <<<"$1"; }
