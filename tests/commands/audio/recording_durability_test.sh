#!/usr/bin/env bash
# A harness killed with SIGKILL while it saves long recordings leaves only
# whole recordings under their names, and a retry succeeds.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"

A="$QV_T/audio"
mkdir -p "$A"
page=$(new_page markdown Lecture)
# Ten minutes of tone; each save changes the first sample, so each is new.
sox -n -r 16000 -c 1 -b 16 -e signed -t raw "$A/tone.raw" synth 600 sine 440 2>/dev/null
base64 -w0 "$A/tone.raw" >"$A/tone.b64"
request() { # N
  printf '{"id":%s,"cmd":"save_audio_recording","headers":{"x-page-id":"%s"},"body_b64":"' "$1" "$page"
  local b
  b=$(printf '\\%03o' "$1")
  printf "$b$b\\000" | base64 -w0
  tail -c +5 "$A/tone.b64"
  printf '"}\n'
}
mkfifo "$A/in"
dbus-run-session -- bash -c 'echo $$ >"$1/pid"; exec "$2" <"$1/in" >"$1/out" 2>/dev/null' _ "$A" "$QV_HARNESS" &
runner=$!
{ for n in $(seq 1 20); do request "$n"; done; } >"$A/in" &
feeder=$!
wait_until "the harness pid" test -s "$A/pid"
# Killed once the first recording is stored, while the next are on their way.
wait_until "a first saved recording" grep -q '"ok"' "$A/out"
kill -9 "$(cat "$A/pid")"
wait "$runner" 2>/dev/null
stop_jobs "$feeder"
wait "$feeder" 2>/dev/null

for wav in "$V1"/blobs/*.wav; do
  expect_eq "$(basename "$wav") named by its hash" "$(sha256sum "$wav" | cut -d' ' -f1).wav" "$(basename "$wav")"
  expect_eq "$(basename "$wav") valid" "$(soxi -r "$wav" 2>/dev/null) $(soxi -D "$wav" 2>/dev/null)" "16000 600.000000"
done
# A retry of every save after the kill stores it.
out=$(request 21 | qvh 2>/dev/null)
expect_eq "retry" "$(answer "$out" 21 | jq -r .ok.durationMs)" 600000
# A save cut by the kill may have left its temporary file; that start took
# it back.
expect_eq "temporary files after a start" "$(find "$V1/blobs" -name '.*.tmp')" ""
finish
