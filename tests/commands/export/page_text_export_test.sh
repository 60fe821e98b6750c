#!/usr/bin/env bash
# A text page leaving as a page archive, as plain text and as Markdown with
# its pictures and recordings, through the harness.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/ink/ink_fixture.sh"

# The vault's files: a PNG and an SVG under blobs/, an upper-case SVG under
# pics/, two different recordings named a.wav, one anchored recording, and
# a picture that leads out of the vault through a symlink.
png_b64 4 4 255 0 0 255 | base64 -d >"$QV_T/p.png"
png_sha=$(sha256sum <"$QV_T/p.png" | cut -c1-64)
mkdir -p "$V1/blobs" "$V1/pics" "$V1/x" "$V1/y" "$QV_T/outside"
cp "$QV_T/p.png" "$V1/blobs/$png_sha.png"
printf '<svg xmlns="http://www.w3.org/2000/svg"/>' >"$V1/blobs/s.svg"
svg_sha=$(sha256sum <"$V1/blobs/s.svg" | cut -c1-64)
mv "$V1/blobs/s.svg" "$V1/blobs/$svg_sha.svg"
printf '<svg/>' >"$V1/pics/X.SVG"
printf 'RIFFx' >"$V1/x/a.wav"
printf 'RIFFy' >"$V1/y/a.wav"
printf 'RIFFr' >"$V1/blobs/rec.wav"
printf 'RIFFi' >"$V1/blobs/ink.wav"
printf 'secret' >"$QV_T/outside/o.png"
ln -s "$QV_T/outside/o.png" "$V1/pics/out.png"

p=$(new_page markdown "Trip")
folder=$(new_page folder "Box")
attr() { jq -cn --arg u "$1" '{url: $u} | tojson'; }
blocks=$(jq -cn --arg png "blobs/$png_sha.png" --arg svg "blobs/$svg_sha.svg" '[
  {blockType:"heading", content:"Trip", attributes:({level:1}|tojson), sortOrder:0},
  {blockType:"paragraph", content:"Said here", attributes:({audioAnchor:{recordingId:"r", offsetMs:5, url:"blobs/rec.wav"}}|tojson), sortOrder:1},
  {blockType:"image", content:"", attributes:({url:$png, alt:"p"}|tojson), sortOrder:2},
  {blockType:"image", content:"", attributes:({url:$png}|tojson), sortOrder:3},
  {blockType:"image", content:"", attributes:({url:$svg}|tojson), sortOrder:4},
  {blockType:"image", content:"", attributes:({url:"pics/X.SVG"}|tojson), sortOrder:5},
  {blockType:"image", content:"", attributes:({url:"blobs/gone.png"}|tojson), sortOrder:6},
  {blockType:"image", content:"", attributes:({url:"blobs/gone.png"}|tojson), sortOrder:7},
  {blockType:"image", content:"", attributes:({url:"pics/out.png"}|tojson), sortOrder:8},
  {blockType:"image", content:"", attributes:({url:"https://example.org/w.png"}|tojson), sortOrder:9},
  {blockType:"audio", content:"", attributes:({url:"x/a.wav"}|tojson), sortOrder:10},
  {blockType:"audio", content:"", attributes:({url:"y/a.wav"}|tojson), sortOrder:11},
  {blockType:"audio", content:"", attributes:({url:"x/a.wav"}|tojson), sortOrder:12},
  {blockType:"table", content:"a|b\nc", attributes:"{}", sortOrder:13},
  {blockType:"code", content:"x = 1", attributes:({language:"py"}|tojson), sortOrder:14}
]')
saved=$(run "{\"id\":1,\"cmd\":\"save_content_blocks\",\"args\":{\"pageId\":\"$p\",\"blocks\":$blocks,\"expectedRevision\":1}}" | jq -c 'select(.id? == 1)')
[ "$(jq -r '.ok.revision // empty' <<<"$saved")" ] || fail "fixture: save: $saved"
# Ink strokes anchored to the block's recording and to one of their own.
layer L "$p" NULL
stroke S1 L 0 "audio_anchor = '{\"recordingId\":\"r\",\"offsetMs\":1,\"url\":\"blobs/rec.wav\"}'"
stroke S2 L 1 "audio_anchor = '{\"recordingId\":\"i\",\"offsetMs\":2,\"url\":\"blobs/ink.wav\"}'"

start_session
# The close flush writes the page file again, strokes included.
call harness_schedule_page_file_rewrite "{\"pageId\":\"$p\"}" >/dev/null
archive=$(call render_page_archive "{\"pageId\":\"$p\"}")
expect_eq "archive: result" "$(jq -c '.ok | [.extension, .pageCount, .attachmentCount]' <<<"$archive")" '["quorvane",null,0]'
expect_eq "archive: warnings" "$(jq -c .ok.warnings <<<"$archive")" \
  '["The picture “blobs/gone.png” is missing from the vault: it is not included.","The picture “pics/out.png” is missing from the vault: it is not included."]'
fetch "$(token_of "$archive")" "$QV_T/a1.quorvane"
again=$(call render_page_archive "{\"pageId\":\"$p\"}")
[ "$(token_of "$again")" != "$(token_of "$archive")" ] || fail "archive: a second export has its own token"

txt=$(call render_page_text "{\"pageId\":\"$p\",\"format\":\"txt\"}")
expect_eq "txt: result" "$(jq -c '.ok | [.extension, .warnings, .attachmentCount]' <<<"$txt")" '["txt",[],0]'
md=$(call render_page_text "{\"pageId\":\"$p\",\"format\":\"md\"}")
expect_eq "md: result" "$(jq -c '.ok | [.extension, .attachmentCount]' <<<"$md")" '["md",5]'
expect_eq "md: warnings" "$(jq -c .ok.warnings <<<"$md")" \
  '["The picture “blobs/gone.png” is missing from the vault: its link is kept.","The picture “pics/out.png” is missing from the vault: its link is kept."]'
fetch "$(token_of "$md")" "$QV_T/page.md"
expect_eq "md: rewritten links" "$(grep -oE '\((images|audio|blobs|pics|https)[^)]*\)' "$QV_T/page.md" | sort | uniq -c | awk '{print $1, $2}' | tr '\n' ';')" \
  "1 (audio/a-2.wav);2 (audio/a.wav);2 (blobs/gone.png);1 (https://example.org/w.png);2 (images/$png_sha.png);1 (images/$svg_sha.svg);1 (images/pics/X.SVG);1 (pics/out.png);"
expect_eq "md: the stored page is unchanged" "$(q "SELECT count(*) FROM blocks WHERE page_id = '$p' AND attributes LIKE '%images/%'")" 0

# Refusals: the format set, a folder page, an unknown page.
expect_eq "format markdown" "$(call render_page_text "{\"pageId\":\"$p\",\"format\":\"markdown\"}" | jq -r .err)" \
  'invalid args `format` for command `render_page_text`: unknown variant `markdown`, expected `txt` or `md`'
expect_eq "folder text" "$(call render_page_text "{\"pageId\":\"$folder\",\"format\":\"md\"}" | jq -c .err)" \
  '{"code":"invalid","message":"folder pages have no text content to export"}'
expect_eq "folder archive" "$(call render_page_archive "{\"pageId\":\"$folder\"}" | jq -c .err)" \
  '{"code":"invalid","message":"folder pages have no page file"}'
expect_eq "unknown archive" "$(call render_page_archive '{"pageId":"nope"}' | jq -c .err)" \
  '{"code":"database","message":"database error: Query returned no rows"}'
expect_eq "unknown text" "$(call render_page_text '{"pageId":"nope","format":"txt"}' | jq -c .err)" \
  '{"code":"invalid","message":"unknown page: nope"}'
# The six entries rendered above are still the newest: refusals cached nothing.
fetch "$(token_of "$archive")" "$QV_T/still"
cmp -s "$QV_T/still" "$QV_T/a1.quorvane" || fail "refusals pushed an entry out"
end_session

# The archive against the vault: the page file's four entries as written,
# then one entry per distinct file, each stored or deflated by its name.
unzip -tq "$QV_T/a1.quorvane" >/dev/null || fail "archive: unzip -t"
expect_eq "archive: entries" "$(zipinfo -1 "$QV_T/a1.quorvane" | tr '\n' ' ')" \
  "mimetype manifest.json blocks.json ink.json media/blobs/$png_sha.png media/blobs/$svg_sha.svg media/pics/X.SVG media/blobs/rec.wav media/x/a.wav media/y/a.wav media/blobs/ink.wav "
expect_eq "archive: methods and dates" \
  "$(zipinfo -v "$QV_T/a1.quorvane" | grep -E '^  (compression method|file last modified on \(DOS date/time\))' | sed -n '9,$p' | sed 's/^ *//' | tr -s ' ' | tr '\n' ';')" \
  "$(for m in none deflated none none none none none; do printf 'compression method: %s;file last modified on (DOS date/time): 1980 Jan 1 00:00:00;' "$( [ $m = none ] && echo none \(stored\) || echo deflated)"; done)"
for name in "blobs/$png_sha.png" "blobs/$svg_sha.svg" pics/X.SVG x/a.wav y/a.wav blobs/rec.wav blobs/ink.wav; do
  expect_eq "archive: $name bytes" "$(unzip -p "$QV_T/a1.quorvane" "media/$name" | sha256sum)" "$(sha256sum <"$V1/$name")"
done
/usr/bin/python3 - "$QV_T/a1.quorvane" "$V1/$p.quorvane" <<'PY' || fail "archive: the page file's entries are not the vault's"
import struct, sys, zipfile
def raw(path):
    out = []
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        for info in z.infolist()[:4]:
            f.seek(info.header_offset)
            head = f.read(30)
            name_len, extra_len = struct.unpack("<HH", head[26:30])
            f.seek(info.header_offset + 30 + name_len + extra_len)
            out.append((info.filename, info.compress_type, info.CRC, f.read(info.compress_size)))
    return out
sys.exit(0 if raw(sys.argv[1]) == raw(sys.argv[2]) else 1)
PY
grep -q secret "$QV_T/a1.quorvane" && fail "archive: the outward symlink's file was included"
finish
