#!/usr/bin/env bash
# The element library through the harness: pictures as raw bodies, drawings,
# the shared list, and inserting into pages of any workspace.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
V2="$QV_T/vault2"

I="$QV_T/img"
mkdir -p "$I"
printf '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="3"><rect width="4" height="3" fill="#36a"/></svg>' >"$I/pic.svg"
rsvg-convert -o "$I/pic.png" "$I/pic.svg"
head -c $((52428800 + 1)) /dev/zero >"$I/big.bin"

page=$(new_page markdown Notes)
pdf=$(new_page markdown Paper)
q "UPDATE pages SET page_type = 'pdf' WHERE id = '$pdf'"
folder=$(new_page folder Box)
other=$(new_page markdown Elsewhere "" w2)

# raw LINE-ID FILE HEADERS-JSON: a save_library_image request line.
raw() { printf '{"id":%s,"cmd":"save_library_image","headers":%s,"body_b64":"%s"}' "$1" "$3" "$(base64 -w0 "$2")"; }
hdr() { jq -cn --arg p "$page" --arg n "$1" '{"x-page-id":$p,"x-name":$n} + ($ARGS.named.extra // {})'; }

out=$(run "$(raw 1 "$I/pic.png" "$(jq -cn --arg p "$page" '{"x-page-id":$p,"x-name":"%C3%A9t%C3%A9%20"}')")" \
  "$(raw 2 "$I/pic.png" "$(jq -cn --arg p "$page" '{"x-page-id":$p,"x-name":"again"}')")")
el=$(ok_of "$out" 1)
expect_eq "picture" "$(jq -c '[.name, .kind, .strokes, .width, .height, .workspaceId]' <<<"$el")" '["été","image",[],0,0,"w1"]'
id=$(jq -r .id <<<"$el")
sum=$(sha256sum "$I/pic.png" | cut -c1-64)
expect_eq "content" "$(q "SELECT content FROM library_elements WHERE id = '$id'")" "blobs/$sum.png"
pngcheck -q "$V1/blobs/$sum.png" >/dev/null || fail "stored picture"
expect_eq "same bytes twice" "$(q "SELECT COUNT(*) || '/' || COUNT(DISTINCT content) FROM library_elements")" '2/1'
out=$(run "{\"id\":3,\"cmd\":\"read_library_image\",\"args\":{\"id\":\"$id\"}}")
answer "$out" 3 | jq -r .raw_b64 | base64 -d >"$I/back.png"
cmp -s "$I/back.png" "$I/pic.png" || fail "read back"

# Sizes from headers.
n=10
while IFS='|' read -r value expected; do
  n=$((n + 1))
  h=$(jq -cn --arg p "$page" --arg v "$value" '{"x-page-id":$p,"x-name":"s","x-width":$v}')
  [ "$value" = absent ] && h=$(jq -cn --arg p "$page" '{"x-page-id":$p,"x-name":"s"}')
  out=$(run "$(raw $n "$I/pic.png" "$h")")
  grep -F "{\"id\":$n," <<<"$out" | grep -qF "\"width\":$expected," || fail "x-width $value: $(answer "$out" $n)"
done <<'CASES'
12.5|12.5
1e3|1000.0
+7|7.0
%31%32|12.0
abc|0.0
-3|0.0
0|0.0
inf|0.0
NaN|0.0
 12|0.0
0x10|0.0
absent|0.0
1e-310|1e-310
CASES

# Header and body refusals.
json_body='{"id":40,"cmd":"save_library_image","args":{"x":1}}'
out=$(run "$(raw 41 "$I/pic.png" "$(jq -cn --arg p "$page" '{"x-page-id":$p,"x-name":"é"}')")" \
  "$(raw 42 "$I/pic.png" "$(jq -cn --arg p "$page" '{"x-page-id":$p,"x-name":"%FF"}')")" \
  "$(raw 43 "$I/pic.png" "$(jq -cn --arg p "$page" '{"x-page-id":$p,"x-name":"%G1"}')")" \
  "$(raw 44 "$I/pic.png" '{"x-name":"a"}')" \
  "$json_body" \
  "$(raw 45 "$I/big.bin" "$(jq -cn --arg p "$page" '{"x-page-id":$p}')")" \
  "$(raw 46 "$I/pic.png" "$(jq -cn --arg p "$page" '{"x-page-id":$p}')")" \
  "$(raw 47 "$I/pic.png" '{"x-page-id":"nope","x-name":"n"}')")
expect_eq "raw é" "$(err_of "$out" 41)" '{"code":"invalid","message":"header x-name is not ASCII"}'
err_of "$out" 42 | grep -qF 'malformed percent-encoding: ' || fail "%FF: $(err_of "$out" 42)"
err_of "$out" 43 | grep -qF 'malformed percent-encoding: ' || fail "%G1: $(err_of "$out" 43)"
expect_eq "no page id" "$(err_of "$out" 44)" '{"code":"invalid","message":"missing x-page-id header"}'
expect_eq "json body" "$(err_of "$out" 40)" '{"code":"invalid","message":"expected the image bytes as a raw body"}'
expect_eq "too large" "$(err_of "$out" 45)" '{"code":"invalid","message":"the image weighs more than 50 MB"}'
expect_eq "no name" "$(err_of "$out" 46)" '{"code":"invalid","message":"a library element needs a name"}'
expect_eq "unknown page" "$(err_of "$out" 47)" '{"code":"invalid","message":"unknown page: nope"}'

# Drawings.
ink_req() {  # ID NAME STROKES-JSON [PAGE]
  jq -cn --argjson i "$1" --arg n "$2" --argjson s "$3" --arg p "${4:-$page}" \
    '{id:$i,cmd:"save_library_ink",args:{pageId:$p,name:$n,strokes:$s}}'
}
strokes='[{"tool":"pen","color":-16777216,"width":2,"points":[5,-10,0.5,0,0,105,40,0.25,1,16],"id":"s1","layerId":"l","zIndex":3,"pointCount":2,"minX":5,"minY":-10,"maxX":105,"maxY":40,"sourceId":"x","ribbon":"r","pen":"ballpoint"},
 {"tool":"marker","color":5,"width":1.5,"points":[50,0,1,0,0]}]'
out=$(run "$(ink_req 50 " Sketch " "$strokes")")
drawing=$(ok_of "$out" 50)
expect_eq "drawing" "$(jq -c '[.name, .kind, .width, .height]' <<<"$drawing")" '["Sketch","ink",100,50]'
grep -F '{"id":50,' <<<"$out" | grep -qF '"strokes":[{"tool":"pen","color":-16777216,"width":2.0,"points":[0.0,0.0,0.5,0.0,0.0,100.0,50.0,0.25,1.0,16.0],"pen":"ballpoint","ribbon":"r"},{"tool":"marker","color":5,"width":1.5,"points":[45.0,10.0,1.0,0.0,0.0]}]' || fail "moved strokes: $(answer "$out" 50)"
did=$(jq -r .id <<<"$drawing")
expect_eq "stored content" "$(q "SELECT content FROM library_elements WHERE id = '$did'")" \
  '{"strokes":[{"tool":"pen","color":-16777216,"width":2.0,"points":[0.0,0.0,0.5,0.0,0.0,100.0,50.0,0.25,1.0,16.0],"pen":"ballpoint","ribbon":"r"},{"tool":"marker","color":5,"width":1.5,"points":[45.0,10.0,1.0,0.0,0.0]}]}'
rows_before=$(q "SELECT COUNT(*) FROM library_elements")
one='{"tool":"pen","color":1,"width":1,"points":[1,2,0.5,0,0]}'
n=60
while IFS='|' read -r name stroke_list expected; do
  n=$((n + 1))
  out=$(run "$(ink_req $n "$name" "$stroke_list")")
  expect_eq "ink refusal $n" "$(err_of "$out" $n | jq -r .message)" "$expected"
done <<CASES
a|[{"tool":"eraser","color":1,"width":1,"points":[1,2,0.5,0,0]}]|unknown ink tool: eraser
a|[{"tool":"Pen","color":1,"width":1,"points":[1,2,0.5,0,0]}]|unknown ink tool: Pen
a|[$one,{"tool":"pen","color":1,"width":1,"points":[1,2,3,4,5,6,7]}]|a stroke of the element holds unreadable points
a|[{"tool":"pen","color":1,"width":1,"points":[]}]|stroke has no point
a|[{"tool":"pen","color":1,"width":1,"points":[1e39,2,0.5,0,0]}]|a stroke of the element holds unreadable points
a|[{"tool":"pen","color":1,"width":0,"points":[1,2,0.5,0,0]}]|stroke width must be positive
a|[]|select some ink to add it to the library
  |[]|a library element needs a name
　|[$one]|a library element needs a name
a|[{"tool":"pen","color":1,"width":1,"points":[-3e38,0,0,0,0,3e38,0,0,0,0]}]|a stroke of the element holds unreadable points
CASES
out=$(run "$(ink_req 80 a "[$one]" nope)" "$(ink_req 81 a '[{"tool":"pen","color":1,"width":1}]')" "$(ink_req 82 $'\u200b' "[$one]")")
expect_eq "unknown page after strokes" "$(err_of "$out" 80 | jq -r .message)" 'unknown page: nope'
err_of "$out" 81 | grep -qF 'missing field `points`' || fail "stroke without points: $(err_of "$out" 81)"
expect_eq "zero-width space kept" "$(ok_of "$out" 82 | jq -r .name)" $'\u200b'
expect_eq "refusals wrote nothing" "$(q "SELECT COUNT(*) FROM library_elements")" "$((rows_before + 1))"
q "DELETE FROM library_elements WHERE name = '$(printf '\u200b')'"

# The list: every workspace, names without ASCII case, pictures without strokes.
q "DELETE FROM library_elements WHERE name NOT IN ('été', 'Sketch')"
run "$(ink_req 90 cherry "[$one]" "$other")" "$(ink_req 91 Banana "[$one]")" "$(ink_req 92 apple "[$one]")" >/dev/null
out=$(run '{"id":93,"cmd":"list_library_elements","args":{}}')
expect_eq "list order" "$(ok_of "$out" 93 | jq -c '[.[].name]')" '["apple","Banana","cherry","Sketch","été"]'
expect_eq "picture strokes" "$(ok_of "$out" 93 | jq -c '.[] | select(.kind == "image") | .strokes')" '[]'
expect_eq "other workspace listed" "$(ok_of "$out" 93 | jq -r '.[] | select(.name == "cherry") | .workspaceId')" 'w2'

# Inserting.
out=$(run "{\"id\":100,\"cmd\":\"insert_library_element\",\"args\":{\"id\":\"$id\",\"pageId\":\"$other\"}}" \
  "{\"id\":101,\"cmd\":\"insert_library_element\",\"args\":{\"id\":\"$id\",\"pageId\":\"$pdf\"}}" \
  "{\"id\":102,\"cmd\":\"insert_library_element\",\"args\":{\"id\":\"$id\",\"pageId\":\"$folder\"}}" \
  "{\"id\":103,\"cmd\":\"insert_library_element\",\"args\":{\"id\":\"$did\",\"pageId\":\"$pdf\"}}" \
  "{\"id\":104,\"cmd\":\"read_library_image\",\"args\":{\"id\":\"$did\"}}")
expect_eq "picture insert" "$(ok_of "$out" 100 | jq -c 'keys_unsorted')" '["kind","path"]'
pngcheck -q "$V2/$(ok_of "$out" 100 | jq -r .path)" >/dev/null || fail "copy in the other vault"
expect_eq "asset row" "$(q "SELECT COUNT(*) FROM assets WHERE workspace_id = 'w2'")" '1'
expect_eq "picture on pdf" "$(err_of "$out" 101 | jq -r .message)" 'pictures go on text pages, not on PDFs'
expect_eq "picture on folder" "$(err_of "$out" 102 | jq -r .message)" 'pictures go on text pages, not on PDFs'
expect_eq "drawing insert" "$(ok_of "$out" 103 | jq -c '[keys_unsorted, .width, .height]')" '[["kind","strokes","width","height"],100,50]'
expect_eq "not a picture" "$(err_of "$out" 104 | jq -r .message)" 'the library element “Sketch” is not a picture'

# Stored content that escapes, a link out of the vault, damaged drawings.
q "UPDATE library_elements SET content = 'blobs/../../x.png' WHERE id = '$id'"
ln -s /etc/hostname "$V1/blobs/evil.png"
out=$(run "{\"id\":110,\"cmd\":\"read_library_image\",\"args\":{\"id\":\"$id\"}}")
expect_eq "dotdot" "$(err_of "$out" 110 | jq -r .code)" 'invalid'
q "UPDATE library_elements SET content = 'blobs/evil.png' WHERE id = '$id'"
out=$(run "{\"id\":111,\"cmd\":\"read_library_image\",\"args\":{\"id\":\"$id\"}}")
expect_eq "symlink out" "$(err_of "$out" 111 | jq -r .message)" 'not a path inside the vault: blobs/evil.png'
q "UPDATE library_elements SET width = 9e999 WHERE id = '$id'"
q "UPDATE library_elements SET content = 'x', name = 'D' WHERE name = 'apple'"
dam=$(q "SELECT id FROM library_elements WHERE name = 'D'")
out=$(run '{"id":120,"cmd":"list_library_elements","args":{}}')
out+=$'\n'$(run "{\"id\":121,\"cmd\":\"rename_library_element\",\"args\":{\"id\":\"$dam\",\"name\":\" Renamed \"}}")
err_of "$out" 120 | jq -r .message | grep -qF 'the library element “D” is damaged: ' || fail "damaged list: $(err_of "$out" 120)"
err_of "$out" 121 | jq -r .message | grep -qF 'the library element “Renamed” is damaged: ' || fail "damaged rename: $(err_of "$out" 121)"
expect_eq "rename stored" "$(q "SELECT name FROM library_elements WHERE id = '$dam'")" 'Renamed'
q "DELETE FROM library_elements WHERE id = '$dam'"
out=$(run '{"id":122,"cmd":"list_library_elements","args":{}}' \
  "{\"id\":123,\"cmd\":\"rename_library_element\",\"args\":{\"id\":\"$did\",\"name\":\"  \"}}")
expect_eq "infinite width" "$(ok_of "$out" 122 | jq -c '.[] | select(.kind == "image") | .width')" 'null'
expect_eq "blank rename" "$(err_of "$out" 123 | jq -r .message)" 'a library element needs a name'

# Deleting twice; the blob stays.
out=$(run "{\"id\":130,\"cmd\":\"delete_library_element\",\"args\":{\"id\":\"$id\"}}")
out+=$'\n'$(run "{\"id\":131,\"cmd\":\"delete_library_element\",\"args\":{\"id\":\"$id\"}}")
expect_eq "delete" "$(ok_of "$out" 130)" 'null'
expect_eq "second delete" "$(err_of "$out" 131 | jq -r .message)" "unknown library element: $id"
[ -f "$V1/blobs/$sum.png" ] || fail "blob removed"
expect_eq "no events" "$(jq -c 'select(.event? != null)' <<<"$out")" ''
out=$(printf '%s\n' "{\"id\":132,\"cmd\":\"delete_library_element\",\"args\":{\"id\":\"$id\"}}" | qvh LANG=fr_FR.UTF-8 2>/dev/null)
expect_eq "French" "$(err_of "$out" 132 | jq -r .message)" "élément de bibliothèque inconnu$(printf '\u00a0'): $id"

finish
