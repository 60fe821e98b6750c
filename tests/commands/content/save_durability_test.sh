#!/usr/bin/env bash
# Killing the program during saves loses nothing acknowledged and leaves no
# torn page file or damaged database.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"

p=$(new_page markdown "Durable")
export p V1 QV_HARNESS db
cat >"$QV_T/rounds.sh" <<'ROUNDS'
set -u
acked=-1
sent=-1
blocks() {  # 40 blocks whose text names the save
  local k=$1 out="" i
  for ((i = 0; i < 40; i++)); do out+="{\"blockType\":\"paragraph\",\"content\":\"save $k block $i\",\"sortOrder\":$i},"; done
  echo "[${out%,}]"
}
state_of() { jq -r '.ok.blocks[0].content // ""' | sed -n 's/^save \([0-9]*\) block 0$/\1/p'; }
for round in $(seq 1 20); do
  coproc H { exec "$QV_HARNESS" 2>/dev/null; }
  echo "{\"id\":0,\"cmd\":\"load_content_snapshot\",\"args\":{\"pageId\":\"$p\"}}" >&"${H[1]}"
  # -t bounds a hang only.
  IFS= read -r -t 60 line <&"${H[0]}" || { echo "FAIL: round $round: no load answer"; exit 1; }
  got=$(state_of <<<"$line")
  rev=$(jq .ok.revision <<<"$line")
  if [ "$acked" -ge 0 ]; then
    if [ -z "$got" ] || [ "$got" -lt "$acked" ] || [ "$got" -gt "$sent" ]; then
      echo "FAIL: round $round: loaded state '$got', acknowledged $acked, sent $sent"
      exit 1
    fi
  fi
  saves=$((RANDOM % 6 + 1))
  for ((n = 0; n < saves; n++)); do
    sent=$((sent + 1))
    echo "{\"id\":$((n + 1)),\"cmd\":\"save_content_blocks\",\"args\":{\"pageId\":\"$p\",\"blocks\":$(blocks $sent),\"expectedRevision\":$rev}}" >&"${H[1]}"
    if [ "$n" -eq $((saves - 1)) ]; then
      # A random moment for the kill, not a wait: every moment is a valid one.
      sleep "0.0$((RANDOM % 10))"
      break  # killed with this save in flight
    fi
    IFS= read -r -t 60 line <&"${H[0]}" || { echo "FAIL: round $round: no save answer"; exit 1; }
    if [ "$(jq -r '.ok.revision // "x"' <<<"$line")" = x ]; then echo "FAIL: round $round: save refused: $line"; exit 1; fi
    rev=$(jq .ok.revision <<<"$line")
    acked=$sent
  done
  kill -9 "$H_PID"
  wait "$H_PID" 2>/dev/null
  for f in "$V1"/*.quorvane; do
    unzip -tq "$f" >/dev/null 2>&1 || { echo "FAIL: round $round: $f is torn"; exit 1; }
    first=$(unzip -p "$f" blocks.json | jq -r '.[0].content')
    case "$first" in "" | "save "*" block 0") ;; *) echo "FAIL: round $round: $f holds '$first'"; exit 1 ;; esac
  done
  [ "$(sqlite3 "$db" 'PRAGMA integrity_check')" = ok ] || { echo "FAIL: round $round: integrity"; exit 1; }
done
echo done
ROUNDS
result=$(dbus-run-session -- bash "$QV_T/rounds.sh" 2>/dev/null)
expect_eq "rounds" "$result" done
finish
