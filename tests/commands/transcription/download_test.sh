#!/usr/bin/env bash
# The speech model's status and download, from a loopback HTTPS server.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/transcription/model_fixture.sh"

# Without the hook: the built-in source, nothing downloaded.
out=$(printf '%s\n' '{"id":1,"cmd":"transcription_status"}' \
  '{"id":2,"cmd":"download_transcription_model","args":{"jobId":"j","consent":false}}' | qvh 2>/dev/null)
expect_eq "status without the hook" "$(answer "$out" 1 | jq -c .ok)" \
  '{"model":"ggml-small-q5_1.bin","modelSha256":"ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb","modelBytes":190085487,"ready":false,"job":null}'
expect_eq "no consent" "$(answer "$out" 2 | jq -r .err.message)" "Please agree to the model download first."
[ -e "$XDG_CACHE_HOME/app.quorvane.desktop" ] && fail "no consent: the cache folder was created"
out=$(printf '%s\n' '{"id":2,"cmd":"download_transcription_model","args":{"jobId":"j","consent":false}}' \
  | qvh LANG=fr_FR.UTF-8 2>/dev/null)
expect_eq "no consent, French" "$(answer "$out" 2 | jq -r .err.message)" \
  "Veuillez d’abord accepter le téléchargement du modèle."

make_ca "$M" main
make_ca "$M" other
make_tiny_model
start_server main "$M/tiny.bin"
MAIN=$PORT
start_server other "$M/tiny.bin"
OTHER_CA=$PORT
start_server main "$M/tiny.bin"
SECOND=$PORT
start_server main "$M/tiny.bin"
STOPPED=$PORT
STOPPED_PID=$SERVER_PID

# status: sends transcription_status under a new id; the answer is in $QV_LINE.
# A new id each call, also from a command substitution's subshell.
echo 1000 >"$QV_T/sid"
status() {
  local sid=$(($(cat "$QV_T/sid") + 1))
  echo "$sid" >"$QV_T/sid"
  send "{\"id\":$sid,\"cmd\":\"transcription_status\"}"
}
partials() { find "$MODEL_CACHE" -name '*.partial' 2>/dev/null | wc -l; }
dl() { printf '{"id":%s,"cmd":"download_transcription_model","args":{"jobId":"%s","consent":true}}' "$1" "$2"; }

session_start
# A slow download (about 10 s) whose server sends every byte, then holds the
# body's end until told: status shows the rising progress, and 100 once the
# last byte is in while the file is not yet the model. Slow enough that a
# loaded machine still polls it several times.
send "$(source_line 1 "$MAIN" "/model?delay=80&hold=$M/release")"
send "$(dl 2 slow)" -
progress_seen=()
at_100=
end=$((SECONDS + QV_DEADLINE))
while ((SECONDS < end)); do
  status
  p=$(jq -r '.ok.job.progress // "none"' <<<"$QV_LINE")
  if [ "$p" != none ]; then
    progress_seen+=("$p")
    if [ "$p" = 100 ]; then
      at_100=$(jq -c '[.ok.job.phase, .ok.ready]' <<<"$QV_LINE")
      break
    fi
  fi
  [ -n "$(jq -cR 'fromjson? | select(.id? == 2)' "$QV_OUT")" ] && break
  sleep 0.05  # one polling step
done
touch "$M/release"
await '.id? == 2'
expect_eq "slow download" "$QV_LINE" '{"id":2,"ok":null}'
expect_eq "100 with the last byte, before the end" "$at_100" '["download",false]'
sorted=$(printf '%s\n' "${progress_seen[@]}" | sort -n | tr '\n' ' ')
expect_eq "progress rises" "$(printf '%s\n' "${progress_seen[@]}" | tr '\n' ' ')" "$sorted"
((${#progress_seen[@]} >= 3)) || fail "progress seen only ${#progress_seen[@]} times"
status
expect_eq "ready after" "$(jq -c '[.ok.ready, .ok.job, .ok.modelBytes, .ok.modelSha256 == "'"$TINY_SHA"'"]' <<<"$QV_LINE")" \
  "[true,null,$TINY_BYTES,true]"
cmp -s "$MODEL_FILE" "$M/tiny.bin" || fail "the downloaded file differs"
expect_eq "no partial after success" "$(partials)" 0
# Present and correct: null at once, even with the server gone.
kill "$STOPPED_PID"
send "$(source_line 5 "$STOPPED" /model)"
send "$(dl 6 again)"
expect_eq "file present" "$QV_LINE" '{"id":6,"ok":null}'
# A wrong file present: checksum error, the file stays.
printf 'wrong' >"$MODEL_FILE"
send "$(dl 7 wrong)"
expect_eq "wrong file" "$(jq -r .err.message <<<"$QV_LINE")" \
  "The Whisper model checksum does not match. No inference was started."
expect_eq "wrong file kept" "$(cat "$MODEL_FILE")" wrong
rm -f "$MODEL_FILE"

# Failures; each leaves no partial file and no model file.
checksum="The Whisper model checksum does not match. No inference was started."
n=10
while IFS='|' read -r port path want; do
  port=${port/MAIN/$MAIN}; port=${port/OTHER/$OTHER_CA}
  path=${path//MAIN/$MAIN}
  n=$((n + 2))
  send "$(source_line $n "$port" "$path")"
  send "$(dl $((n + 1)) "case$n")"
  got=$(jq -r '.err.message // "null"' <<<"$QV_LINE")
  if [[ $want == prefix:* ]]; then
    [[ $got == "${want#prefix:}"* ]] || fail "$path: got $got"
  else
    expect_eq "$path" "$got" "$want"
  fi
  expect_eq "$path: no partial" "$(partials)" 0
  if [ "$want" = null ]; then
    [ -f "$MODEL_FILE" ] || fail "$path: no model file"
    rm -f "$MODEL_FILE"
  else
    [ -e "$MODEL_FILE" ] && fail "$path: a model file appeared" && rm -f "$MODEL_FILE"
  fi
done <<CASES
MAIN|/plus-one|$checksum
MAIN|/minus-one|$checksum
MAIN|/other-bytes|$checksum
MAIN|/status/404|prefix:The model could not be downloaded: The requested URL returned error: 404
MAIN|/status/500|prefix:The model could not be downloaded: The requested URL returned error: 500
OTHER|/model|prefix:The model could not be downloaded: SSL certificate problem
MAIN|/redirect?to=https://127.0.0.1:$SECOND/model|null
MAIN|/redirect?to=http://127.0.0.1:MAIN/model|prefix:The model could not be downloaded: Protocol "http"
CASES

# Cancel while the head stalls, and while the body trickles.
for path in /stall-head /trickle; do
  n=$((n + 3))
  send "$(source_line $n "$MAIN" "$path")"
  send "$(dl $((n + 1)) "c$n")" -
  if [ "$path" = /trickle ]; then
    until status && [ "$(jq '.ok.job.progress // 0' <<<"$QV_LINE")" -gt 0 ]; do sleep 0.05; done
  else
    until status && [ "$(jq -r '.ok.job.phase // ""' <<<"$QV_LINE")" = download ]; do sleep 0.05; done
  fi
  start=$SECONDS
  send "{\"id\":$((n + 2)),\"cmd\":\"cancel_transcription\",\"args\":{\"jobId\":\"c$n\"}}"
  await ".id? == $((n + 1))"
  expect_eq "$path cancelled" "$(jq -r .err.message <<<"$QV_LINE")" "Cancelled. The last successful transcription was kept."
  ((SECONDS - start < 8)) || fail "$path: the cancel took $((SECONDS - start)) s"
  expect_eq "$path: no partial" "$(partials)" 0
  [ -e "$MODEL_FILE" ] && fail "$path: a model file appeared"
done

# The end of input during a download: the close cancels it and the program
# ends well.
send "$(source_line 80 "$MAIN" /trickle)"
send "$(dl 81 closing)" -
until status && [ "$(jq '.ok.job.progress // 0' <<<"$QV_LINE")" -gt 0 ]; do sleep 0.05; done
session_end
expect_eq "end of input cancels" "$(answer "$OUT" 81 | jq -r .err.message)" "Cancelled. The last successful transcription was kept."
expect_eq "closed during a download" "$STATUS" 0
expect_eq "closing: no partial" "$(partials)" 0
[ -e "$MODEL_FILE" ] && fail "closing: a model file appeared"
finish
