#!/usr/bin/env bash
# Transcription jobs on a scripted engine: arguments, the model check, words
# and times, the stored result, its event and search rows, cancel, stale
# recordings and the one job slot.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/transcription/model_fixture.sh"

page=$(new_page markdown Lecture)
espeak-ng -v fr -w "$M/speech.wav" "Bonjour tout le monde" 2>/dev/null
sox "$M/speech.wav" -r 16000 -c 1 -b 16 -e signed -t raw "$M/speech.raw" 2>/dev/null
{ printf '{"id":1,"cmd":"save_audio_recording","headers":{"x-page-id":"%s"},"body_b64":"' "$page"; base64 -w0 "$M/speech.raw"; printf '"}\n'; } >"$M/save.req"
saved=$(qvh <"$M/save.req" 2>/dev/null | jq -c 'select(.id? == 1) | .ok')
block=$(jq -r .block.id <<<"$saved")
url=$(jq -r .path <<<"$saved")
duration=$(jq -r .durationMs <<<"$saved")
[ -n "$block" ] && [ "$block" != null ] || { fail "no audio block: $saved"; finish; }

# A small stand-in model file and the source that accepts it.
mkdir -p "$MODEL_CACHE"
head -c 4096 /dev/urandom >"$M/model.bin"
MODEL_SHA=$(sha256sum "$M/model.bin" | cut -d' ' -f1)
hook() { printf '{"id":%s,"cmd":"harness_model_source","args":{"url":"https://127.0.0.1:9/m","bytes":%s,"sha256":"%s"}}' "$1" "${2:-4096}" "$MODEL_SHA"; }
tr_line() { printf '{"id":%s,"cmd":"transcribe_audio","args":{"language":"%s","jobId":"%s","pageId":"%s","blockId":"%s"}}' "$1" "$2" "$3" "$page" "$block"; }
# fake ID SEGMENTS-JSON [EXTRA]: scripts the engine; a segment is
# [t0, t1, text, [[id, t0, t1, text], ...]].
fake() {
  jq -cn --argjson id "$1" --argjson s "$2" --argjson x "${3:-{\}}" '{id: $id, cmd: "harness_fake_engine",
    args: ({segments: [$s[] | {t0: .[0], t1: .[1], text_b64: (.[2] | @base64),
      tokens: [.[3][] | {id: .[0], t0: .[1], t1: .[2], text_b64: (.[3] | @base64)}]}]} + $x)}'
}
# A new id each call, also from a command substitution's subshell.
echo 1000 >"$QV_T/sid"
status() {
  local sid=$(($(cat "$QV_T/sid") + 1))
  echo "$sid" >"$QV_T/sid"
  send "{\"id\":$sid,\"cmd\":\"transcription_status\"}"
}
job_of() { status; jq -c .ok.job <<<"$QV_LINE"; }

session_start
send "$(hook 2)"
# Languages: only "fr" and "en"; no job is started.
n=10
for lang in FR fr-FR de; do
  n=$((n + 1))
  send "$(tr_line $n "$lang" j)"
  expect_eq "language $lang" "$(jq -r .err.message <<<"$QV_LINE")" "Choose French or English."
done
expect_eq "no job after refusals" "$(job_of)" null
# No model file; then one of the wrong size: no engine call either way.
send "$(fake 4 '[]')"
send "$(tr_line 5 fr j)"
expect_eq "missing model" "$(jq -r .err.message <<<"$QV_LINE")" "Download the Whisper small-q5_1 model before transcribing."
cp "$M/model.bin" "$MODEL_FILE"
send "$(hook 6 4097)"
send "$(tr_line 7 fr j)"
expect_eq "wrong size" "$(jq -r .err.message <<<"$QV_LINE")" "The Whisper model checksum does not match. No inference was started."
send '{"id":8,"cmd":"harness_fake_engine_params"}'
expect_eq "no engine call" "$QV_LINE" '{"id":8,"ok":null}'
send "$(hook 9)"

# Words and times: segments as scripted -> the transcript's segments.
n=100
while IFS='|' read -r what segments want; do
  [ -z "$what" ] && continue
  segments=${segments//@D/$((duration / 10 + 50))}
  want=${want//@DUR/$duration}
  n=$((n + 2))
  send "$(fake $n "$segments")"
  send "$(tr_line $((n + 1)) fr "w$n")"
  got=$(jq -c '.ok.transcription.segments // .err.message' <<<"$QV_LINE")
  expect_eq "$what" "$got" "$want"
done <<'CASES'
marks|[[0,100,"Bonjour , le « monde » .",[[1,0,30,"Bonjour"],[2,30,35," ,"],[3,40,50," le"],[4,50,60," «"],[5,60,80," monde"],[6,80,90," »"],[7,90,100," ."]]]]|[{"startMs":0,"endMs":1000,"text":"Bonjour , le « monde » .","words":[{"text":"Bonjour,","startMs":0,"endMs":350},{"text":"le","startMs":400,"endMs":500},{"text":"«monde».","startMs":500,"endMs":1000}]}]
parentheses|[[0,50,"(bonjour)",[[1,0,20,"(bon"],[2,20,50,"jour)"]]]]|[{"startMs":0,"endMs":500,"text":"(bonjour)","words":[{"text":"(bonjour)","startMs":0,"endMs":500}]}]
spaced marks|[[0,50,"« bonjour »",[[1,0,10,"«"],[2,10,40," bonjour"],[3,40,50," »"]]]]|[{"startMs":0,"endMs":500,"text":"« bonjour »","words":[{"text":"«bonjour»","startMs":0,"endMs":500}]}]
lone mark at the end|[[0,50,"oui «",[[1,0,30,"oui"],[2,30,50," «"]]]]|[{"startMs":0,"endMs":500,"text":"oui «","words":[{"text":"oui«","startMs":0,"endMs":300}]}]
lone mark alone|[[10,50,"«",[[1,20,30,"«"]]]]|[{"startMs":100,"endMs":500,"text":"«","words":[{"text":"«","startMs":200,"endMs":500}]}]
ellipsis only|[[0,50,"…",[[1,0,50,"…"]]]]|[{"startMs":0,"endMs":500,"text":"…","words":[{"text":"…","startMs":0,"endMs":500}]}]
character split across tokens|[[0,50,"été",[[1,0,20,"\u00e9t"],[2,20,50,"\u00e9"]]]]|[{"startMs":0,"endMs":500,"text":"été","words":[{"text":"été","startMs":0,"endMs":500}]}]
negative times and beyond the end|[[-5,@D,"oui",[[1,-5,@D,"oui"]]]]|[{"startMs":0,"endMs":@DUR,"text":"oui","words":[{"text":"oui","startMs":0,"endMs":@DUR}]}]
never backwards; blank dropped; specials skipped|[[0,80,"un",[[1,0,80,"un"]]],[90,100,"  ",[[2,90,100,"  "]]],[50,100,"deux",[[50257,50,50,"<eot>"],[50364,50,50,"<t>"],[3,50,100,"deux"]]]]|[{"startMs":0,"endMs":800,"text":"un","words":[{"text":"un","startMs":0,"endMs":800}]},{"startMs":1000,"endMs":1000,"text":"deux","words":[{"text":"deux","startMs":1000,"endMs":1000}]}]
no segments|[]|[]
CASES
status
expect_eq "progress ends at 100 with no segments" "$(jq -c .ok.job <<<"$QV_LINE")" null

# Engine failures: invalid UTF-8, result code -1.
send "$(jq -cn '{id: 200, cmd: "harness_fake_engine", args: {segments: [{t0: 0, t1: 10, text_b64: ("x" | @base64),
  tokens: [{id: 1, t0: 0, t1: 10, text_b64: "/w=="}]}]}}')"
send "$(tr_line 201 fr u)"
[[ $(jq -r .err.message <<<"$QV_LINE") == "Local transcription failed: "* ]] || fail "invalid UTF-8: $QV_LINE"
send "$(fake 202 '[]' '{"code":-1}')"
send "$(tr_line 203 en c)"
[[ $(jq -r .err.message <<<"$QV_LINE") == "Local transcription failed: "* ]] || fail "code -1: $QV_LINE"

# Success: the answer, one event equal to it, the stored form, the search.
send "$(fake 210 '[[0,100,"Bonjour le monde",[[1,0,30,"Bonjour"],[2,30,50," le"],[3,50,100," monde"]]]]' '{"progress":[10,50,90]}')"
rev=$(q "SELECT revision || '/' || updated_at FROM pages WHERE id = '$page'")
bup=$(q "SELECT updated_at FROM blocks WHERE id = '$block'")
events_before=$(jq -cR 'fromjson? | select(.event? == "quorvane://transcription")' "$QV_OUT" | wc -l)
send "$(tr_line 211 en ok1)"
result=$(jq -c .ok <<<"$QV_LINE")
expect_eq "keys in record order" "$(jq -c '[keys_unsorted, (.transcription | keys_unsorted), (.transcription.segments[0] | keys_unsorted), (.transcription.segments[0].words[0] | keys_unsorted)]' <<<"$result")" \
  '[["pageId","blockId","url","transcription"],["version","model","modelSha256","language","segments"],["startMs","endMs","text","words"],["text","startMs","endMs"]]'
expect_eq "result ids" "$(jq -c '[.pageId == "'"$page"'", .blockId == "'"$block"'", .url, .transcription.modelSha256 == "'"$MODEL_SHA"'", .transcription.language]' <<<"$result")" \
  "[true,true,\"$url\",true,\"en\"]"
events=$(jq -cR 'fromjson? | select(.event? == "quorvane://transcription")' "$QV_OUT" | tail -n +$((events_before + 1)))
expect_eq "one event" "$(wc -l <<<"$events")" 1
expect_eq "event payload" "$(jq -c .payload <<<"$events")" "$result"
stored=$(q "SELECT json_extract(attributes, '\$.transcription') FROM blocks WHERE id = '$block'")
attrs=$(q "SELECT attributes FROM blocks WHERE id = '$block'")
expect_eq "stored with sorted keys" "$attrs" "$(jq -cS . <<<"$attrs")"
expect_eq "stored transcript" "$(jq -cS . <<<"$stored")" "$(jq -cS .transcription <<<"$result")"
expect_eq "revision and updated_at" "$(q "SELECT revision || '/' || updated_at FROM pages WHERE id = '$page'")" "$rev"
expect_eq "block updated_at" "$(q "SELECT updated_at FROM blocks WHERE id = '$block'")" "$bup"
send '{"id":212,"cmd":"search_everything","args":{"query":"monde"}}'
expect_eq "search finds the word" "$(jq -c '[.ok[] | select(.entityType == "audio_segment") | .entityId] | length' <<<"$QV_LINE")" 1
send '{"id":213,"cmd":"harness_fake_engine_params"}'
expect_eq "engine parameters" "$(jq -c '.ok | [.language, .tokenTimestamps, .bestOf, .translate, .samples > 0, .threads]' <<<"$QV_LINE")" \
  "[\"en\",true,1,false,true,$(/usr/bin/python3 -c 'import os; print(min(4, len(os.sched_getaffinity(0))))')]"

# Cancel while the engine holds: cancelled, no event, the old transcript kept,
# the job shown until the command ends; a wrong id changes nothing; the slot
# refuses a download meanwhile.
send "$(fake 220 '[]' '{"hold":true}')"
send "$(tr_line 221 fr hold1)" -
wait_until "the fake engine to hold" has_text "$QV_ERR" "fake engine holding"
send '{"id":222,"cmd":"cancel_transcription","args":{"jobId":"other"}}'
expect_eq "other id" "$QV_LINE" '{"id":222,"ok":null}'
expect_eq "job shown" "$(job_of | jq -c '[.id, .phase]')" '["hold1","transcribe"]'
send '{"id":223,"cmd":"download_transcription_model","args":{"jobId":"d","consent":true}}'
expect_eq "download while transcribing" "$(jq -r .err.message <<<"$QV_LINE")" "A model download or transcription is already running."
send "$(tr_line 224 fr second)"
expect_eq "second transcription" "$(jq -r .err.message <<<"$QV_LINE")" "A model download or transcription is already running."
expect_eq "first job still there" "$(job_of | jq -r .id)" hold1
send '{"id":225,"cmd":"cancel_transcription","args":{"jobId":"hold1"}}'
await '.id? == 221'
expect_eq "cancelled" "$(jq -r .err.message <<<"$QV_LINE")" "Cancelled. The last successful transcription was kept."
expect_eq "no new event" "$(jq -cR 'fromjson? | select(.event? == "quorvane://transcription")' "$QV_OUT" | wc -l)" $((events_before + 1))
expect_eq "old transcript kept" "$(q "SELECT json_extract(attributes, '\$.transcription') FROM blocks WHERE id = '$block'")" "$stored"
expect_eq "slot empty after" "$(job_of)" null

# Stale while the engine holds: other bytes of the same length, the same
# bytes touched again, the block deleted.
file="$V1/$url"
cp "$file" "$M/original.wav"
n=230
for change in other touch delete; do
  n=$((n + 2))
  send "$(fake $n '[[0,10,"x",[[1,0,10,"x"]]]]' '{"hold":true}')"
  : >"$QV_ERR"
  send "$(tr_line $((n + 1)) fr "s$n")" -
  wait_until "the fake engine to hold" has_text "$QV_ERR" "fake engine holding"
  case $change in
    other) head -c 44 "$M/original.wav" >"$M/other.wav"; tail -c +45 "$M/original.wav" | tr '\000-\377' '\001-\377\000' >>"$M/other.wav"
           cat "$M/other.wav" >"$file" ;;
    touch) touch -d '@1' "$file" ;;
    delete) q "DELETE FROM blocks WHERE id = '$block'" ;;
  esac
  # The fake returns its script as if it had finished; the cancel flag stays unset.
  send "{\"id\":$((n + 50)),\"cmd\":\"harness_fake_engine\",\"args\":{\"release\":true}}"
  await ".id? == $((n + 1))"
  expect_eq "stale: $change" "$(jq -r .err.message <<<"$QV_LINE")" "The recording changed or was deleted. No transcription was saved."
  cp "$M/original.wav" "$file"
done
session_end
expect_eq "exit status" "$STATUS" 0

# On one CPU the engine is given one thread.
block=$(qvh <"$M/save.req" 2>/dev/null | jq -r 'select(.id? == 1) | .ok.block.id')
session_start_cmd taskset -c 0 dbus-run-session -- "$QV_HARNESS"
send "$(hook 300)"
send "$(fake 301 '[[0,10,"un",[[1,0,10,"un"]]]]')"
send "$(tr_line 302 fr one)"
expect_eq "one CPU: transcribed" "$(jq -c '.ok.transcription.segments | length' <<<"$QV_LINE")" 1
send '{"id":303,"cmd":"harness_fake_engine_params"}'
expect_eq "one CPU: one thread" "$(jq -c .ok.threads <<<"$QV_LINE")" 1
session_end
expect_eq "one CPU: exit status" "$STATUS" 0
finish
