#!/usr/bin/env bash
# Anchors written during a recording learn its path once it is saved, in
# every page, stroke, template and library element; content saves resolve
# the anchors they carry, through the harness.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_session.sh"

A="$QV_T/anchors"
mkdir -p "$A"
V2="$QV_T/vault2"
R=6ba7b820-9dad-11d1-80b4-00c04fd430c8
rec=$(new_page markdown Lecture)
one=$(new_page markdown Notes)
two=$(new_page markdown Elsewhere "" w2)
plain=$(new_page markdown Plain)
inked=$(new_page markdown Drawing)

revision() { q "SELECT revision FROM pages WHERE id = '$1'"; }
# save_blocks ID PAGE BLOCKS-JSON: save_content_blocks at the page's revision.
save_blocks() {
  send "{\"id\":$1,\"cmd\":\"save_content_blocks\",\"args\":{\"pageId\":\"$2\",\"blocks\":$3,\"expectedRevision\":$(revision "$2")}}"
}
# para ID ATTRIBUTES-JSON-TEXT: one paragraph block list.
para() { jq -cn --arg id "$1" --arg a "$2" '[{id: $id, parentBlockId: null, blockType: "paragraph", content: "x", attributes: $a, sortOrder: 0}]'; }
anchor_of() { q "SELECT json_extract(attributes, '\$.audioAnchor') FROM blocks WHERE id = '$1'"; }
file_of() { echo "$1/$(q "SELECT file_path FROM pages WHERE id = '$2'")"; }
assets() { q "SELECT count(*) FROM assets"; }
late="{\"audioAnchor\":{\"offsetMs\":90000,\"recordingId\":\"$R\"}}"

session_open
save_blocks 1 "$one" "$(para b-one "$late")" >/dev/null
save_blocks 2 "$two" "$(para b-two "$late")" >/dev/null
save_blocks 3 "$plain" "$(para b-plain '{}')" >/dev/null
save_blocks 4 "$inked" "$(para b-inked '{}')" >/dev/null
q "INSERT INTO ink_layers (id, page_id, created_at, updated_at) VALUES ('layer', '$inked', 0, 0);
   INSERT INTO ink_strokes (id, layer_id, points, point_count, created_at, audio_anchor)
   VALUES ('stroke', 'layer', x'', 0, 0, '{\"recordingId\":\"$R\",\"offsetMs\":90000}');
   INSERT INTO user_templates (id, workspace_id, name, kind, template, created_at, updated_at)
   VALUES ('tpl', 'w2', 'T', 'page', '{\"blocks\":[{\"attributes\":\"{\\\"audioAnchor\\\":{\\\"offsetMs\\\":90000,\\\"recordingId\\\":\\\"$R\\\"}}\"}]}', 0, 0);
   INSERT INTO library_elements (id, workspace_id, name, kind, content, width, height, created_at, updated_at)
   VALUES ('el', 'w1', 'E', 'ink', '{\"strokes\":[{\"audioAnchor\":{\"offsetMs\":90000,\"recordingId\":\"$R\"}}]}', 1, 1, 0, 0)"
plain_file=$(file_of "$V1" "$plain")
plain_mtime=$(stat -c %Y.%y "$plain_file")
revisions_before=$(q "SELECT group_concat(id || '=' || revision, ' ') FROM (SELECT id, revision FROM pages WHERE id != '$rec' ORDER BY id)")
rec_revision=$(revision "$rec")

# A minute of tone saved with the recording id.
sox -n -r 16000 -c 1 -b 16 -e signed -t raw "$A/tone.raw" synth 60 sine 440 2>/dev/null
{ printf '{"id":10,"cmd":"save_audio_recording","headers":{"x-page-id":"%s","x-recording-id":"%s"},"body_b64":"' "$rec" "$R"
  base64 -w0 "$A/tone.raw"; printf '"}\n'; } >"$A/req"
saved=$(send_file 10 "$A/req")
path=$(jq -r .ok.path <<<"$saved")
expect_eq "recording saved" "$(jq .ok.durationMs <<<"$saved")" 60000
want="{\"offsetMs\":60000,\"recordingId\":\"$R\",\"url\":\"$path\"}"
expect_eq "paragraph anchor" "$(anchor_of b-one)" "$want"
expect_eq "other workspace's anchor" "$(anchor_of b-two)" "$want"
expect_eq "stroke anchor" "$(q "SELECT audio_anchor FROM ink_strokes WHERE id = 'stroke'")" "$want"
cmp -s "$V1/$path" "$V2/$path" || fail "the other workspace's vault has no copy"
expect_eq "copy's assets row" "$(q "SELECT workspace_id || ' ' || page_id FROM assets WHERE content_hash = '$(basename "$path" .wav)' AND page_id = '$two'")" "w2 $two"
tpl_anchor=$(q "SELECT template FROM user_templates" | jq -r '.blocks[0].attributes | fromjson | .audioAnchor')
el_anchor=$(q "SELECT content FROM library_elements" | jq -r '.strokes[0].audioAnchor')
for kind in tpl el; do
  a=${kind}_anchor
  expect_eq "$kind offset" "$(jq -r '.offsetMs' <<<"${!a}")" 60000
  jq -r .url <<<"${!a}" | sed 's|^data:audio/wav;base64,||' | base64 -d >"$A/$kind.wav"
  cmp -s "$A/$kind.wav" "$V1/$path" || fail "$kind: the embedded recording is not the file"
done
expect_eq "page without anchor: file untouched" "$(stat -c %Y.%y "$plain_file")" "$plain_mtime"
expect_eq "other revisions" "$(q "SELECT group_concat(id || '=' || revision, ' ') FROM (SELECT id, revision FROM pages WHERE id != '$rec' ORDER BY id)")" "$revisions_before"
[ "$(revision "$rec")" -gt "$rec_revision" ] || fail "the recording page's revision did not move"
# Not grep -q after unzip: stopping early would fail the pipe on unzip's SIGPIPE.
grep -qF "$path" "$(file_of "$V2" "$two")" 2>/dev/null || unzip -p "$(file_of "$V2" "$two")" 2>/dev/null | grep -F "$path" >/dev/null ||
  fail "the other page's file does not name the recording"

# Content saves: a block sent without its anchor keeps the stored one.
save_blocks 20 "$one" "$(para b-one '{"bold":true}')" >/dev/null
expect_eq "anchor taken over" "$(anchor_of b-one)" "$want"
expect_eq "other keys kept" "$(q "SELECT json_extract(attributes, '\$.bold') FROM blocks WHERE id = 'b-one'")" 1
a=$(save_blocks 21 "$one" "$(para b-one '{"audioAnchor":null}')")
expect_eq "null anchor" "$(msg "$a")" "invalid type: null, expected struct AudioAnchor"
save_blocks 22 "$one" "$(para b-one 'not json {')" >/dev/null
expect_eq "non-JSON attributes untouched" "$(q "SELECT attributes FROM blocks WHERE id = 'b-one'")" "not json {"

# An embedded anchor becomes a stored asset and a path.
head -c 3200 /dev/urandom >"$A/short.raw"
{ sox -r 16000 -c 1 -b 16 -e signed -t raw "$A/short.raw" -t wav - 2>/dev/null | head -c 44; cat "$A/short.raw"; } >"$A/short.wav"
short_sha=$(sha256sum "$A/short.wav" | cut -d' ' -f1)
embedded="data:audio/wav;base64,$(base64 -w0 "$A/short.wav")"
save_blocks 23 "$one" "$(para b-one "{\"audioAnchor\":{\"offsetMs\":99999,\"recordingId\":\"emb\",\"url\":\"$embedded\"}}")" >/dev/null
expect_eq "embedded anchor stored" "$(anchor_of b-one)" "{\"offsetMs\":100,\"recordingId\":\"emb\",\"url\":\"blobs/$short_sha.wav\"}"
cmp -s "$V1/blobs/$short_sha.wav" "$A/short.wav" || fail "embedded recording not stored"
expect_eq "embedded asset" "$(q "SELECT count(*) FROM assets WHERE content_hash = '$short_sha' AND page_id = '$one'")" 1
# Refused embedded recordings and looked-up urls.
printf 'RIFX' | dd of="$A/short.wav" bs=1 seek=4 conv=notrunc 2>/dev/null
riff_off="data:audio/wav;base64,$(base64 -w0 "$A/short.wav")"
cp "$V1/$path" "$V2/blobs/$(basename "$path" .wav | tr a-f A-F).wav"
upper="blobs/$(basename "$path" .wav | tr a-f A-F).wav"
rm -f "$V1/$upper"
while IFS='|' read -r url want; do
  before=$(assets)
  a=$(save_blocks 24 "$one" "$(para b-one "{\"audioAnchor\":{\"offsetMs\":5,\"recordingId\":\"lost\",\"url\":\"$url\"}}")")
  if [ -n "$want" ]; then
    expect_eq "url ${url:0:40}" "$(msg "$a")" "$want"
  else
    expect_eq "url $url kept" "$(anchor_of b-one)" "{\"offsetMs\":5,\"recordingId\":\"lost\",\"url\":\"$url\"}"
  fi
  expect_eq "url ${url:0:40}: no asset" "$(assets)" "$before"
done <<CASES
data:audio/wav;base64,UklGRg|Invalid padding
${riff_off}|the recording ends in the middle of a sample
$upper|the recording ends in the middle of a sample
../../x|
/etc/passwd|
blobs/../../x.wav|
CASES
[ -e "$V1/$upper" ] && fail "the upper-case recording was copied"
session_close
finish
