#!/usr/bin/env bash
# The annotation commands of PDF pages, through the harness.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/pdf/pdf_fixture.sh"

session_open
a=$(send "{\"id\":1,\"cmd\":\"import_pdf\",\"args\":{\"workspaceId\":\"w1\",\"sourcePath\":\"$F/cairo3.pdf\"}}")
page=$(jq -r .ok.pageId <<<"$a")
asset=$(jq -r .ok.assetId <<<"$a")
hash=$(sha256sum "$F/cairo3.pdf" | cut -d' ' -f1)
send '{"id":2,"cmd":"harness_clock","args":{"nowMs":1000000}}' >/dev/null

# create ID FIELDS: a create_pdf_annotation request; FIELDS override or add
# members of a valid one.
create() {
  printf '{%s}' "${2:-}" >"$QV_T/over.json"
  jq -c --slurpfile over "$QV_T/over.json" --arg page "$page" --arg asset "$asset" --arg hash "$hash" --argjson id "$1" \
    '{id: $id, cmd: "create_pdf_annotation", args: ({pageId: $page, assetId: $asset, pdfPageIndex: 0,
      expectedHash: $hash, annotationType: "highlight", rectX: 1.5, rectY: 2, rectWidth: 30, rectHeight: 10,
      color: 4294901760} + $over[0])}' <<<null
}
rich() { /usr/bin/python3 -c 'import json, sys; print(json.dumps(sys.argv[1] * int(sys.argv[2])))' "$1" "$2"; }

a=$(send "$(create 3 '"content":"first","richContent":"<b>first</b><img src=x onerror=alert(1)>","background":16777215')")
expect_eq "create: keys" "$(jq -c '.ok | keys_unsorted' <<<"$a")" \
  '["id","pageId","assetId","pdfPageIndex","annotationType","rectX","rectY","rectWidth","rectHeight","color","content","richContent","fontSize","background","createdAt","updatedAt"]'
expect_eq "create: record" "$(grep -o '"pdfPageIndex".*' <<<"$a")" \
  '"pdfPageIndex":0,"annotationType":"highlight","rectX":1.5,"rectY":2.0,"rectWidth":30.0,"rectHeight":10.0,"color":4294901760,"content":"first","richContent":"<b>first</b><img src=x onerror=alert(1)>","fontSize":14.0,"background":16777215,"createdAt":1000000,"updatedAt":1000000}}'
first=$(jq -r .ok.id <<<"$a")
expect_eq "create: stored as sent" "$(q "SELECT rich_content, font_size, updated_at FROM pdf_annotations WHERE id = '$first'")" \
  "<b>first</b><img src=x onerror=alert(1)>|14.0|1000000"
expect_eq "create: page touched, revision kept" "$(q "SELECT updated_at, revision FROM pages WHERE id = '$page'")" "1000000|1"
grep -q '"event"' "$QV_SESSION_OUT" && fail "create: an event was emitted"

# Creates: each case, in the order the checks run.
while IFS='|' read -r name fields want; do
  a=$(send "$(create 4 "$fields")")
  if [[ $want == ok:* ]]; then
    expect_eq "create $name" "$(jq -c "${want#ok:}" <<<"$a")" true
  else
    expect_eq "create $name" "$(msg "$a")" "$want"
  fi
done <<CASES
font size 1|"fontSize":1|ok:.ok.fontSize == 1
font size 400|"fontSize":400|ok:.ok.fontSize == 400
font size 0.5|"fontSize":0.5|fontSize must be a finite number from 1 through 400
font size 400.5|"fontSize":400.5|fontSize must be a finite number from 1 through 400
empty rectangle|"rectWidth":0,"rectHeight":0|ok:.ok.rectWidth == 0
negative width|"rectWidth":-0.1|annotation rectangle cannot have a negative size
negative height|"rectHeight":-1|annotation rectangle cannot have a negative size
rich content of 1 MiB|"richContent":$(rich a 1048576)|ok:(.ok.richContent | length) == 1048576
rich content over 1 MiB|"richContent":$(rich a 1048577)|richContent cannot exceed 1 MiB
two-byte characters|"richContent":$(rich é 600000)|richContent cannot exceed 1 MiB
page index 0|"pdfPageIndex":0|ok:.ok.pdfPageIndex == 0
page index -1|"pdfPageIndex":-1|pdfPageIndex must be positive
page index past the end|"pdfPageIndex":99|ok:.ok.pdfPageIndex == 99
capital type|"annotationType":"Highlight"|unknown annotation type: Highlight
stale hash first|"expectedHash":"old","annotationType":"x"|the PDF changed in another view; review the updated pages and try again
type before index|"annotationType":"x","pdfPageIndex":-1|unknown annotation type: x
index before size|"pdfPageIndex":-1,"rectWidth":-1|pdfPageIndex must be positive
unknown asset|"assetId":"nope"|database error: FOREIGN KEY constraint failed
CASES
a=$(send "$(create 5 '"pageId":"nope"')")
expect_eq "create on a page without PDF" "$(msg "$a")" "database error: Query returned no rows"

# Updates and deletes.
update() { # ID ANNOTATION EXPECTED [FIELDS] [FONT SIZE]; printf keeps 64-bit integers whole
  printf '{"id":%s,"cmd":"update_pdf_annotation","args":{"annotationId":"%s","rectX":5,"rectY":6,"rectWidth":7,"rectHeight":8,"color":1,"fontSize":%s,"expectedUpdatedAt":%s%s}}' \
    "$1" "$2" "${5:-12}" "$3" "${4:+,$4}"
}
a=$(send "$(update 6 "$first" 1000000 '"content":null')")
expect_eq "update: record" "$(jq -c '.ok | [.rectX, .content, .richContent, .background, .fontSize, .createdAt, .updatedAt]' <<<"$a")" \
  '[5,null,null,null,12,1000000,1000001]'
b=$(send "$(update 7 "$first" 1000001)")
expect_eq "update: same millisecond, later value" "$(jq .ok.updatedAt <<<"$b")" 1000002
expect_eq "update: stale and bad font size" "$(msg "$(send "$(update 8 "$first" 1000000 "" 0)")")" \
  "the text box changed in another view; copy your edits, then reopen it"
expect_eq "update: font size" "$(msg "$(send "$(update 9 "$first" 1000002 "" 0)")")" \
  "fontSize must be a finite number from 1 through 400"
expect_eq "update: unknown" "$(msg "$(send "$(update 10 nope 0)")")" "database error: Query returned no rows"
q "UPDATE pdf_annotations SET updated_at = 9223372036854775807 WHERE id = '$first'"
c=$(send "$(update 11 "$first" 9223372036854775807)")
expect_eq "update: at the largest time" "$(grep -o '"updatedAt":[0-9]*' <<<"$c")" '"updatedAt":9223372036854775807'
expect_eq "update: page touched, revision kept" "$(q "SELECT updated_at, revision FROM pages WHERE id = '$page'")" "1000000|1"
send '{"id":12,"cmd":"harness_clock","args":{"nowMs":2000000}}' >/dev/null
expect_eq "delete: stale" "$(msg "$(send "{\"id\":13,\"cmd\":\"delete_pdf_annotation\",\"args\":{\"annotationId\":\"$first\",\"expectedUpdatedAt\":1}}")")" \
  "the text box changed in another view; review it before deleting"
expect_eq "delete: unknown" "$(msg "$(send '{"id":14,"cmd":"delete_pdf_annotation","args":{"annotationId":"nope","expectedUpdatedAt":1}}')")" \
  "database error: Query returned no rows"
d=$(send "{\"id\":15,\"cmd\":\"delete_pdf_annotation\",\"args\":{\"annotationId\":\"$first\",\"expectedUpdatedAt\":9223372036854775807}}")
expect_eq "delete" "$d" '{"id":15,"ok":null}'
expect_eq "delete: page touched, revision kept" "$(q "SELECT updated_at, revision FROM pages WHERE id = '$page'")" "2000000|1"
grep -q '"event"' "$QV_SESSION_OUT" && fail "an annotation command emitted an event"

# The list: by page index, then oldest first; an unknown page has none.
send '{"id":16,"cmd":"harness_clock","args":{"nowMs":3000000}}' >/dev/null
late=$(send "$(create 17 '"pdfPageIndex":1,"content":"late"')" | jq -r .ok.id)
send '{"id":18,"cmd":"harness_clock","args":{"nowMs":100}}' >/dev/null
early=$(send "$(create 19 '"pdfPageIndex":1,"content":"early"')" | jq -r .ok.id)
l=$(send "{\"id\":20,\"cmd\":\"list_pdf_annotations\",\"args\":{\"pageId\":\"$page\"}}")
expect_eq "list: order" "$(jq -c '[.ok[] | [.pdfPageIndex, .createdAt]] | . == sort' <<<"$l")" true
expect_eq "list: within a page" "$(jq -c '[.ok[] | select(.pdfPageIndex == 1) | .content]' <<<"$l")" '["early","late"]'
expect_eq "list: unknown page" "$(ok "$(send '{"id":21,"cmd":"list_pdf_annotations","args":{"pageId":"nope"}}')")" "[]"

# A version that cannot be recorded fails the change, which leaves nothing.
q "CREATE TRIGGER refuse_versions BEFORE INSERT ON pdf_versions BEGIN SELECT RAISE(ABORT, 'refused'); END"
before=$(q "SELECT count(*) FROM pdf_annotations")
send '{"id":22,"cmd":"harness_clock","args":{"nowMs":900000000}}' >/dev/null
expect_eq "refused version" "$(msg "$(send "$(create 23)")")" "database error: refused"
expect_eq "refused version: nothing left" "$(q "SELECT count(*) FROM pdf_annotations")" "$before"
q "DROP TRIGGER refuse_versions"

send '{"id":24,"cmd":"set_setting","args":{"key":"language","value":"fr"}}' >/dev/null
expect_eq "French" "$(msg "$(send "$(create 25 '"pdfPageIndex":-1')")")" "pdfPageIndex doit être positif"
session_close
finish
