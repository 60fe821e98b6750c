#!/usr/bin/env bash
# render_export_docx through the harness: a page holding every block type
# read back by the standard library's zip and XML readers, by xmllint and by
# LibreOffice, then the refusals and fall-backs.
source "$QV_SOURCE_DIR/tests/commands/export/export_lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
check="/usr/bin/python3 $QV_SOURCE_DIR/tests/commands/export/docx_check.py"

# save PAGE BLOCKS_JSON: stores the blocks (sortOrder = position).
save() {
  local blocks saved
  blocks=$(jq -c 'to_entries | map(.value + {sortOrder: .key})' <<<"$2")
  saved=$(run "{\"id\":1,\"cmd\":\"save_content_blocks\",\"args\":{\"pageId\":\"$1\",\"blocks\":$blocks,\"expectedRevision\":1}}" |
    jq -c 'select(.id? == 1)')
  [ "$(jq -r '.ok.revision // empty' <<<"$saved")" ] || fail "fixture: save: $saved"
}
# ids PAGE: the stored block ids in order.
ids() { q "SELECT id FROM blocks WHERE page_id = '$1' ORDER BY sort_order"; }
# bands PAGE: one band of 60 units every 100 units, in stored order.
bands() { ids "$1" | jq -Rn '[inputs] | to_entries | map({id: .value, top: (.key * 100), bottom: (.key * 100 + 60)})'; }
a() { jq -cn "$1 | tojson"; }  # attributes text of a jq object

# --- the page holding everything ------------------------------------------------
p=$(new_page markdown "Everything")
q "UPDATE pages SET heading_numbering = 'decimal' WHERE id = '$p'"
save "$p" "$(jq -cn --arg ctl $'Ctl \u0001 \uFFFE end' '[
  {blockType:"heading", content:"Title", attributes:({level:1}|tojson)},
  {blockType:"toc", content:"", attributes:"{}"},
  {blockType:"heading", content:"Sub", attributes:({level:2}|tojson)},
  {blockType:"paragraph", content:"See [the site](https://x.test/?a=1&b=\"<c>\") and **bold** text", attributes:"{}"},
  {blockType:"list_item", content:"one", attributes:({ordered:true, indent:0}|tojson)},
  {blockType:"list_item", content:"one a", attributes:({ordered:true, indent:1}|tojson)},
  {blockType:"list_item", content:"one a i", attributes:({ordered:true, indent:2}|tojson)},
  {blockType:"list_item", content:"two", attributes:({ordered:true, indent:0}|tojson)},
  {blockType:"paragraph", content:"Between lists", attributes:"{}"},
  {blockType:"list_item", content:"again", attributes:({ordered:true}|tojson)},
  {blockType:"list_item", content:"deep bullet", attributes:({indent:4}|tojson)},
  {blockType:"todo", content:"done task", attributes:({checked:true}|tojson)},
  {blockType:"todo", content:"open task", attributes:({checked:"true"}|tojson)},
  {blockType:"code", content:"x = 1\n\ty", attributes:"{}"},
  {blockType:"quote", content:"Quoted words", attributes:"{}"},
  {blockType:"callout", content:"Callout words", attributes:"{}"},
  {blockType:"table", content:"H1|H2|H3\na<br>b|x \\| y|c", attributes:"{}"},
  {blockType:"table", content:"p|q\nr|s", attributes:({widths:[100,300]}|tojson)},
  {blockType:"image", content:"", attributes:({url:"https://x.test/i.png"}|tojson)},
  {blockType:"equation", content:"E = mc^2", attributes:"{}"},
  {blockType:"bookmark", content:"Bookmark words", attributes:({url:"https://x.test/b"}|tojson)},
  {blockType:"embed", content:"", attributes:({url:"https://"}|tojson)},
  {blockType:"mention", content:"Someone", attributes:"{}"},
  {blockType:"divider", content:"", attributes:"{}"},
  {blockType:"columns", content:"Left side\n---column---\n \n---column---\nRight side", attributes:"{}"},
  {blockType:"database", content:"", attributes:"{}"},
  {blockType:"page_break", content:"", attributes:"{}"},
  {blockType:"toggle", content:"Toggled words", attributes:"{}"},
  {blockType:"heading", content:"Deep", attributes:({level:7}|tojson)},
  {blockType:"heading", content:"a\nb", attributes:({level:"2"}|tojson)},
  {blockType:"heading", content:"Zero", attributes:({level:0}|tojson)},
  {blockType:"heading", content:"Half", attributes:"{\"level\":2.5}"},
  {blockType:"paragraph", content:$ctl, attributes:"{"}
]')"
big=$(png_b64 8 6 200 0 0 255)
small=$(png_b64 4 2 0 0 200 255)
ink=$(png_b64 2 2 0 0 0 255)
everything=$(bands "$p" | jq -c --arg big "$big" --arg small "$small" '{
  title: "A & <B>\t\"q\"", width: 800, height: 3400, breaks: [], blocks: .,
  items: [
    {kind: "image", x: 0, y: 1530, w: 800, h: 600, png: $big},
    {kind: "image", x: 0, y: 1905, w: 100, h: 50, png: $small},
    {kind: "path", points: [200, 2250, 260, 2290, 230, 2260], fill: [20, 20, 20, 1], opacity: 1, blend: "normal",
     smooth: false, ink: true},
    {kind: "path", points: [0, 0, 10, 10], fill: [0, 0, 0, 1], opacity: 1, blend: "normal", smooth: false, ink: false},
    {kind: "path", points: [5, 5], fill: [0, 0, 0, 1], opacity: 1, blend: "normal", smooth: false, ink: true}
  ]}')

# --- pictures that cannot be used, bad attributes, an empty title ---------------
bad=$(new_page markdown "Bad")
save "$bad" '[
  {"blockType":"image", "content":"bad base64", "attributes":"{}"},
  {"blockType":"image", "content":"not a png", "attributes":"{}"},
  {"blockType":"equation", "content":"below its band", "attributes":"{}"},
  {"blockType":"image", "content":"too wide", "attributes":"{}"},
  {"blockType":"image", "content":"", "attributes":"{\"url\":\"javascript:alert(1)\"}"},
  {"blockType":"heading", "content":"Broken", "attributes":"{"}
]'
bad_scene=$(bands "$bad" | jq -c --arg png "$(png_b64 2 2 0 0 0 255)" '{
  title: "  ", width: 800, height: 600, breaks: [], blocks: ., items: [
    {kind: "image", x: 0, y: 0, w: 10, h: 10, png: "@@@"},
    {kind: "image", x: 0, y: 100, w: 10, h: 10, png: "bm90IGEgcG5n"},
    {kind: "image", x: 0, y: 251, w: 10, h: 20, png: $png},
    {kind: "image", x: 0, y: 300, w: 1e39, h: 10, png: $png}
  ]}')
empty=$(new_page markdown "Empty")

start_session
# export SCENE FILE: prints the answer line and leaves the bytes in FILE.
export_docx() {
  local answer
  answer=$(call render_export_docx "{\"pageId\":\"$1\",\"scene\":$2}")
  [ -n "$(token_of "$answer")" ] && fetch "$(token_of "$answer")" "$3"
  printf '%s\n' "$answer"
}
answer=$(export_docx "$p" "$everything" "$QV_T/everything.docx")
expect_eq "result" "$(jq -c '.ok | [.extension, .pageCount, .attachmentCount]' <<<"$answer")" '["docx",null,0]'
expect_eq "warning" "$(jq -c .ok.warnings <<<"$answer")" \
  '["Word reflows the text: drawings were placed as images after the paragraph they were drawn next to."]'

# Every part is well formed for three readers.
expect_eq "zip and XML" "$($check valid "$QV_T/everything.docx")" ok
unzip -tq "$QV_T/everything.docx" >/dev/null || fail "unzip -t"
mkdir -p "$QV_T/parts" && (cd "$QV_T/parts" && unzip -q "$QV_T/everything.docx")
while IFS= read -r part; do
  xmllint --noout "$part" 2>>"$QV_T/xmllint" || fail "xmllint: $part: $(cat "$QV_T/xmllint")"
done < <(find "$QV_T/parts" -name '*.xml' -o -name '*.rels')

v=$($check values "$QV_T/everything.docx")
body() { jq -c "$1" <<<"$v"; }
# paragraph TEXT FILTER: FILTER applied to the first body paragraph whose text is TEXT.
para() { jq -c --arg t "$1" "[.body[] | select(.text == \$t)][0] | $2" <<<"$v"; }
expect_eq "title paragraph" "$(body '.body[0] | [.style, .text]')" $'["Title","A & <B>\\t\\"q\\""]'
expect_eq "core title" "$(jq -r .core <<<"$v" | grep -o '<dc:title>.*</dc:title>')" '<dc:title>A &amp; &lt;B&gt;"q"</dc:title>'
expect_eq "heading 1 numbered" "$(para '1. Title' '[.style, .runs[0].text]')" '["Heading1","1. "]'
expect_eq "toc" "$(body '[.body[] | select(.ind.left? != null and .style == null and (.text // "" | test("^1")))] | map([.text, .ind.left]) | .[0:2]')" \
  '[["1. Title",0],["1.1 Sub",360]]'
expect_eq "heading levels" "$(body '[.body[] | select(.style? // "" | startswith("Heading")) | [.style, (.text | sub("^[0-9.]+ "; ""))]] | .[2:]')" \
  '[["Heading4","Deep"],["Heading1","a b"],["Heading1","Zero"],["Heading1","Half"]]'
expect_eq "link" "$(para 'See the site and bold text' '[.runs[1] | .link, .style], .runs[3].b')" \
  '["https://x.test/?a=1&b=\"<c>\"","Hyperlink"]
true'
expect_eq "link relationship" "$(body '[.rels[] | select(.type == "hyperlink")] | .[0] | [.target, .mode]')" \
  '["https://x.test/?a=1&b=\"<c>\"","External"]'
grep -qF 'Target="https://x.test/?a=1&amp;b=&quot;&lt;c&gt;&quot;" TargetMode="External"' \
  "$QV_T/parts/word/_rels/document.xml.rels" || fail "escaped hyperlink target"
expect_eq "forbidden characters dropped" "$(body '[.body[] | select(.text // "" | startswith("Ctl"))][0].text')" '"Ctl   end"'
expect_eq "list numbering" "$(body '[.body[] | select(.num) | [.text, .num]]')" \
  '[["one",[3,0]],["one a",[4,1]],["one a i",[5,2]],["two",[3,0]],["again",[6,0]],["deep bullet",[2,4]]]'
expect_eq "instances" "$(body '.nums')" \
  '{"2":{"abstract":"2","overrides":[]},"3":{"abstract":"3","overrides":[["0","1"]]},"4":{"abstract":"3","overrides":[["1","1"]]},"5":{"abstract":"3","overrides":[["2","1"]]},"6":{"abstract":"3","overrides":[["0","1"]]}}'
expect_eq "bullet level 4" "$(body '.abstracts["2"][4]')" '{"fmt":"bullet","text":"◦","start":"1","left":1860,"hanging":420}'
expect_eq "ordered level 0" "$(body '.abstracts["3"][0]')" '{"fmt":"decimal","text":"%1.","start":"1","left":420,"hanging":420}'
expect_eq "nine levels" "$(body '[.abstracts["2"], .abstracts["3"]] | map(length)')" '[9,9]'
expect_eq "to-dos" "$(body '[.body[] | select(.tabs) | [.runs[0].text, .ind.left, .ind.hanging, .tabs]]')" \
  $'[["☑\\t",420,420,[420]],["☐\\t",420,420,[420]]]'
expect_eq "code" "$(para $'x = 1\n\ty' '[.runs[0].font, .runs[0].sz, .fill, .borders.top]')" '["JetBrains Mono","20","F2F2F2",["single","4","6","F2F2F2"]]'
expect_eq "quote" "$(para 'Quoted words' '[.runs[0].color, .ind.left, .borders.left]')" '["595959",360,["single","18","10","BFBFBF"]]'
expect_eq "callout" "$(para '💡  Callout words' '[.fill, .borders.right[3]]')" '["F3F4F6","D9D9D9"]'
expect_eq "table 1 grid" "$(body '[.body[] | select(.table)][0] | [.grid, .width]')" '[[3009,3009,3009],9027]'
expect_eq "table 2 grid" "$(body '[.body[] | select(.table)][1] | [.grid, .width]')" '[[2257,6770],9027]'
expect_eq "table header" "$(body '[.body[] | select(.table)][0].rows[0][0] | [.runs[0].b, .cellFill]')" '[true,"F2F2F2"]'
expect_eq "table body cells" "$(body '[.body[] | select(.table)][0].rows[1] | map([.text, .cellFill])')" \
  '[["a\nb",null],["x | y",null],["c",null]]'
expect_eq "table borders" "$(body '[.body[] | select(.table)][0].borders | [keys, .insideV]')" \
  '[["bottom","insideH","insideV","left","right","top"],["single","4","BFBFBF"]]'
expect_eq "pictures" "$(body '[.body[] | select(.pictures) | .pictures[0]]')" \
  '[{"cx":5731510,"cy":4298633,"id":"1","name":"Drawing 1"},{"cx":952500,"cy":476250,"id":"2","name":"Drawing 2"},{"cx":647700,"cy":457200,"id":"3","name":"Drawing 3"}]'
expect_eq "drawing after the mention" "$(body '[.body[] | .text] as $t | [.body[] | .pictures[0].id?] | index("3") as $i | $t[$i - 1]')" '"Someone"'
expect_eq "drawing indent" "$(body '[.body[] | select(.pictures[0].id? == "3")][0].ind.left')" 2940
expect_eq "bookmark" "$(para $'Bookmark words\nhttps://x.test/b' '[.runs[0].link, .runs[0].b, .runs[1].color, .runs[1].sz]')" \
  '["https://x.test/b",true,"7F7F7F","18"]'
expect_eq "columns" "$(body '[.body[] | select(.text == "Left side" or .text == "Right side") | .text]')" '["Left side","Right side"]'
expect_eq "database" "$(para 'Database' '[.runs[0].i, .runs[0].color]')" '[true,"7F7F7F"]'
expect_eq "page break" "$(body '[.body[] | select(.text == "\f")] | length')" 1
expect_eq "divider" "$(body '[.body[] | select(.borders.bottom? and .text == "")][0].borders.bottom')" '["single","6","1","BFBFBF"]'
expect_eq "styles" "$(body '.styles | [.Title.run.sz, .Title.szCs, .Heading1.run.sz, .Heading2.spacing.before, .Heading4.outline, .Hyperlink.type, .Hyperlink.run.color, .Hyperlink.run.u]')" \
  '["48","48","40","240","3","character","0563C1","single"]'
expect_eq "style names" "$(body '.styles | to_entries | map([.key, .value.name])')" \
  '[["Title","Title"],["Heading1","heading 1"],["Heading2","heading 2"],["Heading3","heading 3"],["Heading4","heading 4"],["Hyperlink","Hyperlink"]]'
expect_eq "section" "$(body .section)" '{"w":"11906","h":"16838","orient":null,"margins":["1440","1440","1440","1440","708","708","0"]}'
expect_eq "defaults" "$(body .defaults)" '{"font":"Inter","sz":"22","after":"120","line":"276"}'

# LibreOffice as the outside reader: one profile of this test's own.
if command -v soffice >/dev/null; then
  lo() { soffice --headless -env:UserInstallation=file://$QV_T/lo --convert-to "$1" --outdir "$QV_T/lo-out" "$QV_T/everything.docx" >>"$QV_T/lo.log" 2>&1; }
  lo "txt:Text (encoded):UTF8" && lo html && lo pdf || fail "LibreOffice: $(cat "$QV_T/lo.log")"
  txt="$QV_T/lo-out/everything.txt"
  order=$(/usr/bin/python3 - "$txt" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8-sig").read()
want = ["A & <B>", "Title", "Sub", "See the site", "one", "one a", "one a i", "two", "Between lists", "again",
        "deep bullet", "☑", "done task", "☐", "open task", "x = 1", "Quoted words", "Callout words", "H1", "H2", "H3",
        "x | y", "p", "q", "E = mc^2", "Bookmark words", "Someone", "Left side", "Right side", "Database",
        "Toggled words", "Deep", "a b", "Zero", "Half", "Ctl"]
at = 0
for w in want:
    found = text.find(w, at)
    if found < 0:
        print("missing or out of order: " + w)
        break
    at = found + len(w)
else:
    print("in order")
PY
)
  # Pictures keep the equation out of the text; it is looked for there only
  # when it fell back.
  expect_eq "LibreOffice text order" "$order" "missing or out of order: E = mc^2"
  html=$(cat "$QV_T"/lo-out/everything.html)
  count() { grep -o "$1" <<<"$html" | wc -l; }
  expect_eq "html headings" "$(for h in h1 h2 h3 h4; do printf '%s ' "$(count "<$h")"; done)" "4 1 0 1 "
  expect_eq "html tables" "$(count '<table')" 2
  expect_eq "html cells" "$(count '<td')" 10
  expect_eq "html pictures" "$(count '<img')" 3
  expect_eq "html lists" "$(for t in '<ol' '<ul' '<li'; do printf '%s ' "$(count "$t")"; done | awk '{print ($1 > 0) ($2 > 0) ($3 >= 6)}')" 111
  pdftotext -layout "$QV_T/lo-out/everything.pdf" "$QV_T/lo.txt"
  expect_eq "pdf list labels" "$(grep -cE '^\s*(1\.|2\.|•|◦)\s' "$QV_T/lo.txt" | awk '{print ($1 >= 4)}')" 1
  expect_eq "pdf images" "$(pdfimages -list "$QV_T/lo-out/everything.pdf" | awk 'NR > 2 && $3 == "image"' | wc -l)" 3
fi

# Each unusable picture falls back to the block's text; bad attributes are
# the defaults.
answer=$(export_docx "$bad" "$bad_scene" "$QV_T/bad.docx")
expect_eq "bad: warnings" "$(jq -c .ok.warnings <<<"$answer")" '[]'
expect_eq "bad: valid" "$($check valid "$QV_T/bad.docx")" ok
v=$($check values "$QV_T/bad.docx")
expect_eq "bad: fall-backs" "$(body '[.body[] | [.text, .style, (.pictures | length), .runs[0].link]]')" \
  '[["bad base64",null,0,null],["not a png",null,0,null],["below its band",null,0,null],["too wide",null,0,null],["Image",null,0,null],["Broken","Heading1",0,null]]'
expect_eq "bad: no title" "$(body '[(.core | test("dc:title")), (.names | map(select(startswith("word/media"))) | length)]')" '[false,0]'

answer=$(export_docx "$empty" "$(scene .)" "$QV_T/empty.docx")
expect_eq "empty: valid" "$($check valid "$QV_T/empty.docx")" ok
expect_eq "empty: body" "$($check values "$QV_T/empty.docx" | jq -c '.body')" '[]'

# Refusals: an unknown page, ink beyond any area. The cache keeps the
# exports it holds.
kept=$(call render_export_docx "{\"pageId\":\"$empty\",\"scene\":$(scene .)}")
expect_eq "unknown page" "$(call render_export_docx "{\"pageId\":\"nope\",\"scene\":$(scene .)}" | jq -r .err.code)" database
fetch "$(token_of "$kept")" "$QV_T/kept.docx"
expect_eq "cache kept" "$($check valid "$QV_T/kept.docx")" ok
far=$(scene '.items = [{kind: "path", points: [-3e38, 0, 3e38, 10], fill: [0,0,0,1], opacity: 1, blend: "normal", smooth: false, ink: true}]')
expect_eq "no area" "$(call render_export_docx "{\"pageId\":\"$empty\",\"scene\":$far}" | jq -c .err)" \
  '{"code":"invalid","message":"the page has no area to export"}'

# The warning in the interface language.
call set_setting '{"key":"language","value":"fr"}' >/dev/null
drawn=$(scene '.items = [{kind: "path", points: [10, 10, 20, 20], fill: [0,0,0,1], opacity: 1, blend: "normal", smooth: false, ink: true}]')
answer=$(export_docx "$empty" "$drawn" "$QV_T/fr.docx")
expect_eq "French warning" "$(jq -c .ok.warnings <<<"$answer")" \
  "$(jq -cn '["Word remet le texte en forme\u00a0: les dessins ont été placés comme images après le paragraphe près duquel ils ont été tracés."]')"
expect_eq "French: drawing at the end" "$($check values "$QV_T/fr.docx" | jq -c '[.body[] | .pictures[0].id]')" '["1"]'

end_session
finish
