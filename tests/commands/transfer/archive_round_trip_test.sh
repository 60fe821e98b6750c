#!/usr/bin/env bash
# A text page archived, imported into another workspace and archived again:
# the same media, manifest, blocks and ink once ids and new paths are mapped.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/ink/ink_fixture.sh"

X="$QV_T/fx"
python3 "$QV_SOURCE_DIR/tests/commands/transfer/import_fixtures.py" "$X" >/dev/null || fail "fixtures"
V2="$QV_T/vault2"
mkdir -p "$V1/blobs" "$V1/pics"
png_sha=$(sha256sum <"$X/pic.png" | cut -c1-64)
cp "$X/pic.png" "$V1/blobs/$png_sha.png"
printf '<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>' >"$V1/pics/X.SVG"
svg_sha=$(sha256sum <"$V1/pics/X.SVG" | cut -c1-64)
wav_sha=$(sha256sum <"$X/talk.wav" | cut -c1-64)
cp "$X/talk.wav" "$V1/blobs/$wav_sha.wav"

p=$(new_page markdown "Trip")
blocks=$(jq -cn --arg png "blobs/$png_sha.png" --arg wav "blobs/$wav_sha.wav" '[
  {blockType:"heading", content:"Trip", attributes:({level:1}|tojson), sortOrder:0},
  {blockType:"paragraph", content:"Said here", attributes:({audioAnchor:{offsetMs:5, recordingId:"r", url:$wav}}|tojson), sortOrder:1},
  {blockType:"image", content:"", attributes:({alt:"p", url:$png}|tojson), sortOrder:2},
  {blockType:"image", content:"", attributes:({url:"pics/X.SVG"}|tojson), sortOrder:3},
  {blockType:"audio", content:"", attributes:({url:$wav}|tojson), sortOrder:4}
]')
saved=$(run "{\"id\":1,\"cmd\":\"save_content_blocks\",\"args\":{\"pageId\":\"$p\",\"blocks\":$blocks,\"expectedRevision\":1}}" | jq -c 'select(.id? == 1)')
[ "$(jq -r '.ok.revision // empty' <<<"$saved")" ] || fail "fixture: save: $saved"
layer L "$p" NULL
stroke S1 L 0 "audio_anchor = '{\"recordingId\":\"r\",\"offsetMs\":1,\"url\":\"blobs/$wav_sha.wav\"}'"

start_session
call harness_schedule_page_file_rewrite "{\"pageId\":\"$p\"}" >/dev/null
a1=$(call render_page_archive "{\"pageId\":\"$p\"}")
expect_eq "A1: warnings" "$(jq -c .ok.warnings <<<"$a1")" '[]'
fetch "$(token_of "$a1")" "$QV_T/a1.quorvane"
imported=$(call import_page_file "$(jq -cn --arg p "$QV_T/a1.quorvane" '{workspaceId:"w2", parentId:null, sourcePath:$p}')")
expect_eq "import: warnings" "$(jq -c .ok.warnings <<<"$imported")" '[]'
p2=$(jq -r '.ok.page.id // empty' <<<"$imported")
[ -n "$p2" ] || fail "import: $imported"
call harness_schedule_page_file_rewrite "{\"pageId\":\"$p2\"}" >/dev/null
a2=$(call render_page_archive "{\"pageId\":\"$p2\"}")
expect_eq "A2: warnings" "$(jq -c .ok.warnings <<<"$a2")" '[]'
fetch "$(token_of "$a2")" "$QV_T/a2.quorvane"
end_session

unzip -tq "$QV_T/a2.quorvane" >/dev/null || fail "A2: unzip -t"
expect_eq "assets: same digests" "$(q "SELECT group_concat(content_hash, ' ') FROM (SELECT DISTINCT content_hash FROM assets WHERE page_id = '$p2' ORDER BY content_hash)")" \
  "$(printf '%s\n' "$png_sha" "$svg_sha" "$wav_sha" | sort | tr '\n' ' ' | sed 's/ $//')"
/usr/bin/python3 - "$QV_T/a1.quorvane" "$QV_T/a2.quorvane" "$svg_sha" <<'PY' || fail "round trip differs"
import json, sys, zipfile
a1, a2 = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
svg = f"blobs/{sys.argv[3]}.svg"
rename = {"pics/X.SVG": svg}
media1 = {rename.get(n[6:], n[6:]): a1.read(n) for n in a1.namelist() if n.startswith("media/")}
media2 = {n[6:]: a2.read(n) for n in a2.namelist() if n.startswith("media/")}
ok = True
def check(what, x, y):
    global ok
    if x != y:
        ok = False
        print(f"{what}:\n  {x}\n  {y}", file=sys.stderr)
check("media", media1, media2)
m1, m2 = (json.loads(z.read("manifest.json")) for z in (a1, a2))
m1.pop("pageId"); m2.pop("pageId")
check("manifest", m1, m2)
b1, b2 = (json.loads(z.read("blocks.json")) for z in (a1, a2))
ids = {x["id"]: y["id"] for x, y in zip(b1, b2)}
def mapped(block):
    block = dict(block)
    block["id"] = ids.get(block["id"], block["id"])
    if block["parentBlockId"]: block["parentBlockId"] = ids.get(block["parentBlockId"])
    attrs = json.loads(block["attributes"])
    if attrs.get("url") in rename: attrs["url"] = rename[attrs["url"]]
    block["attributes"] = attrs
    return block
check("blocks", [mapped(b) for b in b1], [dict(b, attributes=json.loads(b["attributes"])) for b in b2])
i1, i2 = (json.loads(z.read("ink.json")) for z in (a1, a2))
check("carried", (len(media1), sum(len(l["strokes"]) for l in i1["layers"])), (3, 1))
for layer in i1["layers"]:
    for s in layer["strokes"]:
        if s.get("anchorBlockId"): s["anchorBlockId"] = ids.get(s["anchorBlockId"], s["anchorBlockId"])
check("ink", i1, i2)
sys.exit(0 if ok else 1)
PY
finish
