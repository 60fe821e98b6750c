#!/usr/bin/env bash
# The real speech engine on the generated tiny model, installed through the
# real download path: a result that keeps the transcript's invariants and
# equals the reference program's, aborts midway, and a model of random bytes.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/transcription/model_fixture.sh"

page=$(new_page markdown Lecture)
# save ID SECONDS TEXT: a recording of TEXT spoken, cut or padded to SECONDS;
# prints the saved block's id and url.
save() {
  espeak-ng -v fr -w "$M/s.wav" "$3" 2>/dev/null
  sox "$M/s.wav" -r 16000 -c 1 -b 16 -e signed -t raw "$M/s.raw" pad 0 "$2" trim 0 "$2" 2>/dev/null
  { printf '{"id":%s,"cmd":"save_audio_recording","headers":{"x-page-id":"%s"},"body_b64":"' "$1" "$page"; base64 -w0 "$M/s.raw"; printf '"}\n'; } >"$M/save.req"
  qvh <"$M/save.req" 2>/dev/null | jq -r "select(.id? == $1) | .ok | \"\(.block.id) \(.path)\""
}
read -r short short_url < <(save 1 5 "Bonjour tout le monde, ceci est un essai de transcription locale.")
read -r long _ < <(save 2 120 "Une longue leçon commence ici.")
tr_line() { printf '{"id":%s,"cmd":"transcribe_audio","args":{"language":"fr","jobId":"%s","pageId":"%s","blockId":"%s"}}' "$1" "$2" "$page" "$3"; }

make_ca "$M" main
make_tiny_model
start_server main "$M/tiny.bin"

# One engine thread, as the reference run below; one malloc heap for all
# threads, so that a new pool thread's own heap does not pass for growth. The
# engine's debug line tells what it was given.
session_start_cmd taskset -c 0 env MALLOC_ARENA_MAX=1 QUORVANE_LOG=transcription=debug dbus-run-session -- "$QV_HARNESS"
send "$(source_line 3 "$PORT" /model)"
send '{"id":4,"cmd":"download_transcription_model","args":{"jobId":"d","consent":true}}'
expect_eq "download" "$QV_LINE" '{"id":4,"ok":null}'

send "$(tr_line 5 t1 "$short")"
result=$(jq -c .ok <<<"$QV_LINE")
[ "$result" != null ] || fail "transcription: $QV_LINE"
expect_eq "url" "$(jq -r .url <<<"$result")" "$short_url"
has_text "$QV_ERR" "whisper runs: threads 1, language fr, best of 1, token timestamps on" ||
  fail "the engine's parameters under taskset -c 0: $(grep -F 'whisper runs' "$QV_ERR")"
# Invariants: times within the duration, in order, words within segments.
expect_eq "invariants" "$(jq '[.transcription.segments as $s | range(0; $s | length) as $i | $s[$i] as $g |
    ($g.startMs <= $g.endMs and $g.endMs <= 5000 and ($i == 0 or $s[$i - 1].endMs <= $g.startMs) and
     ($g.text | length > 0) and
     ([range(0; $g.words | length) as $j | $g.words[$j] as $w | $w.startMs >= $g.startMs and $w.endMs <= $g.endMs and
       $w.startMs <= $w.endMs and ($j == 0 or $g.words[$j - 1].endMs <= $w.startMs)] | all))] | all' <<<"$result")" true
((${#result} > 0)) && [ "$(jq '.transcription.segments | length' <<<"$result")" -gt 0 ] || fail "no segments"
# The reference program, same model, clip and flags.
cp "$MODEL_FILE" "$M/installed.bin"
wav="$V1/$short_url"
"$QV_BUILD_DIR/whisper-cli" -m "$M/installed.bin" -f "$wav" -t 1 -l fr -bs 1 -bo 1 -ng -nfa -ojf -of "$M/ref" >/dev/null 2>&1
expect_eq "same segments as the reference program" \
  "$(jq -c '[.transcription.segments[] | [.startMs, .endMs, .text]]' <<<"$result")" \
  "$(jq -c '[.transcription[] | select((.text | gsub("^\\s+|\\s+$"; "")) != "") |
     [([.offsets.from, 0] | max | [., 5000] | min), ([.offsets.to, 0] | max | [., 5000] | min), (.text | gsub("^\\s+|\\s+$"; ""))]]' "$M/ref.json")"

# Aborted midway, 20 times in one process: cancelled, no event, flat memory.
events_before=$(jq -cR 'fromjson? | select(.event? == "quorvane://transcription")' "$QV_OUT" | wc -l)
send '{"id":6,"cmd":"harness_cancel_at_progress","args":{"percent":1}}'
harness=$(pgrep -P "$QV_PID" -f "$QV_HARNESS" | head -n 1)
rss() { awk '/^VmRSS/ {print $2}' "/proc/$harness/status"; }
for i in $(seq 1 20); do
  send "$(tr_line $((100 + i)) "c$i" "$long")"
  expect_eq "abort $i" "$(jq -r .err.message <<<"$QV_LINE")" "Cancelled. The last successful transcription was kept."
  # The first runs start pool threads and their heaps; after that the
  # memory stays where it is.
  [ "$i" = 10 ] && rss_early=$(rss)
  [ -n "${QV_RSS_LOG:-}" ] && echo "$i $(rss)" >>"$QV_RSS_LOG"
done
rss_late=$(rss)
((rss_late <= rss_early + 4096)) || fail "memory grew over 20 aborted runs: $rss_early kB -> $rss_late kB"
expect_eq "no event for aborted runs" "$(jq -cR 'fromjson? | select(.event? == "quorvane://transcription")' "$QV_OUT" | wc -l)" "$events_before"
send '{"id":7,"cmd":"harness_cancel_at_progress","args":{}}'

# Random bytes of the right size and digest: the engine's failure.
head -c "$TINY_BYTES" /dev/urandom >"$MODEL_FILE"
RANDOM_SHA=$(sha256sum "$MODEL_FILE" | cut -d' ' -f1)
send "$(printf '{"id":8,"cmd":"harness_model_source","args":{"url":"https://127.0.0.1:9/m","bytes":%s,"sha256":"%s"}}' "$TINY_BYTES" "$RANDOM_SHA")"
send "$(tr_line 9 r "$short")"
[[ $(jq -r .err.message <<<"$QV_LINE") == "Local transcription failed: "* ]] || fail "random model: $QV_LINE"
session_end
expect_eq "exit status" "$STATUS" 0
finish
