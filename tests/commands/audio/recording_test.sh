#!/usr/bin/env bash
# Recordings saved into text pages and played back, through the harness.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_session.sh"

A="$QV_T/audio"
mkdir -p "$A"
page=$(new_page markdown Lecture)
folder=$(new_page folder Folder)
q "INSERT INTO pages (id, workspace_id, title, page_type, sort_order, created_at, updated_at)
   VALUES ('pdfpage', 'w1', 'P', 'pdf', 9, 0, 0)"
q "INSERT INTO pages (id, workspace_id, title, page_type, sort_order, created_at, updated_at, deleted_at)
   VALUES ('trashed', 'w1', 'T', 'markdown', 10, 0, 0, 5)"

# save_req ID FILE HEADERS-JSON: the request line, written to $QV_T/req.
save_req() {
  { printf '{"id":%s,"cmd":"save_audio_recording","headers":%s,"body_b64":"' "$1" "$3"; base64 -w0 "$2"; printf '"}\n'; } >"$QV_T/req"
}
save() { save_req "$@" && send_file "$1" "$QV_T/req"; }
read_req() { printf '{"id":%s,"cmd":"read_vault_audio","args":{"pageId":"%s","path":"%s"}}' "$1" "$page" "$2"; }
counts() { q "SELECT (SELECT count(*) FROM assets) || '/' || (SELECT count(*) FROM blocks WHERE block_type = 'audio')
              || '/' || (SELECT count(*) FROM page_versions)"; }
blob_files() { find "$V1/blobs" -type f 2>/dev/null | wc -l; }
H="{\"x-page-id\":\"$page\"}"

session_open
send '{"id":1,"cmd":"harness_clock","args":{"nowMs":1234}}' >/dev/null

# Sample bodies: the WAV is the canonical header and the body, named by its hash.
while IFS='|' read -r size want; do
  head -c "$size" /dev/urandom >"$A/body"
  a=$(save 2 "$A/body" "$H")
  if [[ $want == error:* ]]; then
    expect_eq "$size bytes" "$(msg "$a")" "${want#error:}"
    continue
  fi
  path=$(jq -r .ok.path <<<"$a")
  expect_eq "$size bytes: duration" "$(jq .ok.durationMs <<<"$a")" "$want"
  expect_eq "$size bytes: size" "$(stat -c %s "$V1/$path")" $((size + 44))
  expect_eq "$size bytes: named by its hash" "blobs/$(sha256sum "$V1/$path" | cut -d' ' -f1).wav" "$path"
  tail -c +45 "$V1/$path" | cmp -s - "$A/body" || fail "$size bytes: samples differ"
done <<'CASES'
2|0
32|1
3|error:the recording ends in the middle of a sample
0|error:the recording holds no sound
CASES
# The header is the one canonical header: sox writes the same for the samples.
sox -r 16000 -c 1 -b 16 -e signed -t raw "$A/body" -t wav "$A/sox.wav" 2>/dev/null
head -c 32000 /dev/urandom >"$A/second"
a=$(save 3 "$A/second" "$H")
path=$(jq -r .ok.path <<<"$a")
{ sox -r 16000 -c 1 -b 16 -e signed -t raw "$A/second" -t wav - 2>/dev/null | head -c 44; cat "$A/second"; } >"$A/expected.wav"
cmp -s "$V1/$path" "$A/expected.wav" || fail "second: not the canonical header and the body"
expect_eq "soxi" "$(soxi -r "$V1/$path") $(soxi -c "$V1/$path") $(soxi -b "$V1/$path")" "16000 1 16"
expect_eq "assets row" "$(q "SELECT workspace_id, page_id, mime_type, byte_size, original_name IS NULL FROM assets
                              WHERE id = '$(jq -r .ok.assetId <<<"$a")'")" "w1|$page|audio/wav|32044|1"
expect_eq "block" "$(jq -c '.ok.block | [.blockType, .content, .attributes]' <<<"$a")" \
  "[\"audio\",\"\",\"{\\\"durationMs\\\":1000,\\\"recordedAt\\\":1234,\\\"url\\\":\\\"$path\\\"}\"]"

# x-recorded-at: a signed decimal, else the present.
while IFS='|' read -r value want; do
  head -c 4 /dev/urandom >"$A/body"
  a=$(save 4 "$A/body" "{\"x-page-id\":\"$page\",\"x-recorded-at\":\"$value\"}")
    # Read as text: jq's numbers are doubles.
  expect_eq "recordedAt $value" "$(jq -r .ok.block.attributes <<<"$a" | grep -o '"recordedAt":[-0-9]*' | cut -d: -f2)" "$want"
done <<'CASES'
+17|17
-5|-5
9223372036854775807|9223372036854775807
-9223372036854775808|-9223372036854775808
abc|1234
|1234
+|1234
18446744073709551616|1234
9223372036854775808|1234
CASES

# x-recording-id: the usual UUID forms, stored as received.
head -c 64 /dev/urandom >"$A/tied"
while IFS='|' read -r id want; do
  a=$(save 5 "$A/tied" "{\"x-page-id\":\"$page\",\"x-recording-id\":\"$id\"}")
  if [ "$want" = ok ]; then
    expect_eq "id $id" "$(jq -r '.ok.block.attributes | fromjson | [.recordingId, .audioAnchor.recordingId, .audioAnchor.offsetMs, .audioAnchor.url == .url] | @csv' <<<"$a")" "\"$id\",\"$id\",0,true"
  else
    expect_eq "id $id" "$(msg "$a")" "invalid recordingId"
  fi
done <<'CASES'
{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}|ok
urn:uuid:6ba7b811-9dad-11d1-80b4-00c04fd430c8|ok
6BA7B8129DAD11D180B400C04FD430C8|ok
6ba7b813-9dad-11d1-80b4-00c04fd430c8|ok
123|no
6ba7b813-9dad-11d1-80b4-00c04fd430c|no
{6ba7b813-9dad-11d1-80b4-00c04fd430c8|no
CASES
expect_eq "stored block attributes" "$(q "SELECT attributes FROM blocks WHERE attributes LIKE '%{6BA7B810%'" | jq -c 'keys_unsorted')" \
  '["audioAnchor","durationMs","recordedAt","recordingId","url"]'

# A retry finds its block and adds nothing; other samples are refused.
R=6ba7b814-9dad-11d1-80b4-00c04fd430c8
first=$(save 6 "$A/tied" "{\"x-page-id\":\"$page\",\"x-recording-id\":\"$R\"}")
before=$(counts)
again=$(save 7 "$A/tied" "{\"x-page-id\":\"$page\",\"x-recording-id\":\"$R\"}")
expect_eq "retry: same path and block" "$(jq -c '.ok | [.path, .block.id]' <<<"$again")" "$(jq -c '.ok | [.path, .block.id]' <<<"$first")"
expect_eq "retry: no rows" "$(counts)" "$before"
expect_eq "retry: asset of the page" "$(q "SELECT page_id FROM assets WHERE id = '$(jq -r .ok.assetId <<<"$again")'")" "$page"
a=$(save 8 "$A/second" "{\"x-page-id\":\"$page\",\"x-recording-id\":\"$R\"}")
expect_eq "other samples" "$(msg "$a")" "recordingId already belongs to another WAV"
expect_eq "other samples: no rows" "$(counts)" "$before"

# Pages that take no recording: nothing is written, with or without an id.
head -c 6 /dev/urandom >"$A/lost"
files=$(blob_files)
for target in "$folder" pdfpage trashed missing; do
  for id in "" ",\"x-recording-id\":\"6ba7b815-9dad-11d1-80b4-00c04fd430c8\""; do
    a=$(save 9 "$A/lost" "{\"x-page-id\":\"$target\"$id}")
    expect_eq "$target$id" "$(msg "$a")" "recordings go into a text page"
  done
done
expect_eq "refused: no rows" "$(counts)" "$before"
expect_eq "refused: no file" "$(blob_files)" "$files"
expect_eq "refused: no blocks" "$(q "SELECT count(*) FROM blocks WHERE page_id IN ('$folder', 'pdfpage', 'trashed')")" 0
a=$(save 10 "$A/lost" '{}')
expect_eq "no x-page-id" "$(msg "$a")" "missing x-page-id header"
a=$(send '{"id":11,"cmd":"save_audio_recording","args":{}}')
expect_eq "JSON body" "$(msg "$a")" "expected the recorded samples as a raw body"

# A short file already under the hash name is replaced whole.
head -c 320 /dev/urandom >"$A/short"
wav_hash=$( { sox -r 16000 -c 1 -b 16 -e signed -t raw "$A/short" -t wav - 2>/dev/null | head -c 44; cat "$A/short"; } | sha256sum | cut -d' ' -f1)
printf 'RIFF' >"$V1/blobs/$wav_hash.wav"
a=$(save 12 "$A/short" "$H")
expect_eq "short file replaced" "$(stat -c %s "$V1/blobs/$wav_hash.wav") $(sha256sum "$V1/blobs/$wav_hash.wav" | cut -d' ' -f1)" "364 $wav_hash"
expect_eq "no temporary left" "$(find "$V1/blobs" -name '*.tmp' | wc -l)" 0

# Playback paths.
upper=$(basename "$path" .wav).WAV
cp "$V1/$path" "$V1/blobs/$upper"
echo secret >"$QV_T/outside.wav"
ln -s "$QV_T/outside.wav" "$V1/blobs/out.wav"
ln -s "$(basename "$path")" "$V1/blobs/in.wav"
for served in "blobs/$upper" blobs/in.wav; do
  a=$(send "$(read_req 20 "$served")")
  jq -r .raw_b64 <<<"$a" | base64 -d >"$A/played.wav"
  cmp -s "$A/played.wav" "$V1/$path" || fail "$served not served"
  expect_eq "$served: soxi" "$(soxi -r "$A/played.wav") $(soxi -c "$A/played.wav") $(soxi -b "$A/played.wav")" "16000 1 16"
done
while IFS='|' read -r asked want; do
  a=$(send "$(read_req 21 "$asked")")
  expect_eq "read $asked" "$(msg "$a")" "$want"
done <<CASES
a.mp3|not a recording of the vault: a.mp3
blobs/missing.wav|not a recording of the vault: blobs/missing.wav
blobs|not a recording of the vault: blobs
blobs/out.wav|not a recording of the vault: blobs/out.wav
../x.wav|not a path inside the vault: ../x.wav
/etc/passwd|not a path inside the vault: /etc/passwd
blobs/../../x|not a path inside the vault: blobs/../../x
|not a path inside the vault: 
.|not a path inside the vault: .
CASES
session_close

# French texts.
printf 'abc' >"$A/odd"
save_req 1 "$A/odd" "$H"
out=$(cat "$QV_T/req" - <<<"$(read_req 2 a.mp3)" | qvh LANG=fr_FR.UTF-8 2>/dev/null)
expect_eq "French: partial" "$(answer "$out" 1 | jq -r .err.message)" "l’enregistrement s’arrête au milieu d’un échantillon"
expect_eq "French: not a recording" "$(answer "$out" 2 | jq -r .err.message)" "pas un enregistrement du coffre : a.mp3"
finish
