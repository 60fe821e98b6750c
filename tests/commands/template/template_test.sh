#!/usr/bin/env bash
# Template documents applied through the harness: the rows and files they
# make, and the refusals that leave everything as it was.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"

V2="$QV_T/vault2"
tpl_req() {  # ID DOC [WORKSPACE] [PARENT-JSON]
  printf '{"id":%s,"cmd":"instantiate_template","args":{"template":%s,"workspaceId":"%s","parentId":%s}}' \
    "$1" "$2" "${3:-w1}" "${4:-null}"
}
# Row counts of every table a template writes, and the files of both vaults.
state() {
  for t in pages collections collection_properties collection_rows collection_values blocks ink_strokes ink_layers search_documents; do
    printf '%s=%s ' "$t" "$(q "SELECT COUNT(*) FROM $t")"
  done
  find "$V1" "$V2" | sort
}

points=AACAPwAAAEAAAAA/AAAAAAAAAAA=
doc=$(jq -c --arg p "$points" . <<EOF_DOC
{"format":"quorvane.template","version":1,"name":"Engine",
 "databases":[
  {"key":"d1","name":"People","viewType":"board","properties":[
     {"key":"rel","name":"Link","propertyType":"relation","config":"{ \"collectionId\" : \"d2\", \"z\" : {\"b\":1,\"a\":2} }"},
     {"key":"roll","name":"Roll","propertyType":"rollup","config":"{\"targetPropertyId\":\"later\",\"relationPropertyId\":\"rel\"}"},
     {"key":"txt","name":"Text","propertyType":"text","config":"{ \"a\" : 1 }"}],
   "rows":[{"key":"x1","title":"X","values":{"txt":"hello","rel":" [\"r2\",\"r1\"] "}}]},
  {"key":"d2","name":"Tasks","properties":[{"key":"later","name":"Later","propertyType":"number"}],
   "rows":[{"key":"r1","title":"R1"},{"key":"r2","title":"R2"},{"title":"R3"}]}],
 "pages":[
  {"key":"A","title":"A","pageType":"folder","children":[
    {"key":"A1","title":"A1","icon":"📓","headingNumbering":"outline","blocks":[
       {"id":"b1","type":"toggle","content":"T","attributes":"{}","parentBlockId":null},
       {"id":"b2","type":"paragraph","content":"p","attributes":"{}","parentBlockId":"b1"},
       {"id":"m","type":"mention","content":"","attributes":"{\"pageId\":\"B\"}","parentBlockId":null},
       {"id":"db","type":"database","content":"","attributes":"{\"collectionId\":\"d1\"}","parentBlockId":null},
       {"id":"bad","type":"mention","content":"","attributes":"not json","parentBlockId":null}],
     "ink":{"pdfPageIndex":3,"paperStyle":"blank","width":800,"height":600,
            "strokes":[{"tool":"pen","color":1,"width":2,"zIndex":0,"points":"$points","anchorBlockId":"b2"}]}},
    {"key":"A2","title":"A2","headingNumbering":"none"}]},
  {"key":"B","title":"B"}]}
EOF_DOC
)

out=$(run "$(tpl_req 1 "$doc")")
res=$(ok_of "$out" 1)
expect_eq "page order" "$(jq -c '[.pages[].title]' <<<"$res")" '["A","A1","A2","B"]'
expect_eq "collections" "$(jq -c '[.collections[] | [.name, .viewType, .workspaceId]]' <<<"$res")" \
  '[["People","board","w1"],["Tasks","table","w1"]]'
d1=$(jq -r '.collections[0].id' <<<"$res")
d2=$(jq -r '.collections[1].id' <<<"$res")
A1=$(jq -r '.pages[1].id' <<<"$res")
B=$(jq -r '.pages[3].id' <<<"$res")
expect_eq "A1 header" "$(jq -c '.pages[1] | [.icon, .headingNumbering, .parentId == $a]' --arg a "$(jq -r '.pages[0].id' <<<"$res")" <<<"$res")" '["📓","outline",true]'
expect_eq "relation config" "$(q "SELECT config FROM collection_properties WHERE name = 'Link'")" \
  "{\"collectionId\":\"$d2\",\"z\":{\"a\":2,\"b\":1}}"
later=$(q "SELECT id FROM collection_properties WHERE name = 'Later'")
rel=$(q "SELECT id FROM collection_properties WHERE name = 'Link'")
expect_eq "rollup config" "$(q "SELECT config FROM collection_properties WHERE name = 'Roll'")" \
  "{\"relationPropertyId\":\"$rel\",\"targetPropertyId\":\"$later\"}"
expect_eq "text config kept" "$(q "SELECT config FROM collection_properties WHERE name = 'Text'")" '{ "a" : 1 }'
expect_eq "sort orders" "$(q "SELECT group_concat(sort_order) FROM (SELECT sort_order FROM collection_properties WHERE collection_id = '$d1' ORDER BY rowid)")" '0,1,2'
expect_eq "row orders" "$(q "SELECT group_concat(title || sort_order) FROM (SELECT * FROM collection_rows WHERE collection_id = '$d2' ORDER BY rowid)")" 'R10,R21,R32'
r1=$(q "SELECT id FROM collection_rows WHERE title = 'R1'")
r2=$(q "SELECT id FROM collection_rows WHERE title = 'R2'")
expect_eq "relation cell" "$(q "SELECT value FROM collection_values WHERE property_id = '$rel'")" "[\"$r2\",\"$r1\"]"
expect_eq "text cell" "$(q "SELECT value FROM collection_values v JOIN collection_properties p ON p.id = v.property_id WHERE p.name = 'Text'")" 'hello'
expect_eq "folder has no file" "$(q "SELECT IFNULL(file_path, 'none') FROM pages WHERE title = 'A'")" 'none'
for title in A1 A2 B; do
  file="$V1/$(q "SELECT file_path FROM pages WHERE title = '$title'")"
  unzip -tq "$file" >/dev/null || fail "page file of $title"
done
blocks=$(unzip -p "$V1/$(q "SELECT file_path FROM pages WHERE id = '$A1'")" blocks.json)
expect_eq "fresh block ids" "$(jq -c '[.[].id | select(. == "b1" or . == "b2" or . == "m")] | length' <<<"$blocks")" '0'
expect_eq "parent rewritten" "$(jq -r '.[1].parentBlockId == .[0].id' <<<"$blocks")" 'true'
expect_eq "mention" "$(jq -r '.[2].attributes' <<<"$blocks")" "{\"pageId\":\"$B\",\"workspaceId\":\"w1\"}"
expect_eq "database block" "$(jq -r '.[3].attributes' <<<"$blocks")" "{\"collectionId\":\"$d1\"}"
expect_eq "unparsable kept" "$(jq -r '.[4].attributes' <<<"$blocks")" 'not json'
b2=$(jq -r '.[1].id' <<<"$blocks")
expect_eq "stroke anchor" "$(q "SELECT anchor_block_id FROM ink_strokes")" "$b2"
expect_eq "own layer" "$(q "SELECT IFNULL(pdf_page_index, 'own') FROM ink_layers")" 'own'
unzip -p "$V1/$(q "SELECT file_path FROM pages WHERE id = '$A1'")" ink.json | grep -F "$b2" >/dev/null || fail "ink.json anchor"
expect_eq "empty page paragraph" "$(q "SELECT block_type || ':' || content FROM blocks b JOIN pages p ON p.id = b.page_id WHERE p.title = 'B'")" 'paragraph:'

# Refused documents: the exact text, and nothing written anywhere.
before=$(state)
n=10
check_refusal() {  # NAME EXPECTED-MESSAGE JQ-FILTER [WORKSPACE] [PARENT-JSON]
  n=$((n + 1))
  local bad out err
  bad=$(jq -c "$3" <<<"$doc")
  out=$(run "$(tpl_req $n "$bad" "${4:-w1}" "${5:-null}")")
  err=$(err_of "$out" $n)
  expect_eq "$1" "$err" "$(jq -cn --arg m "$2" '{code:"invalid",message:$m}')"
  expect_eq "$1 leaves nothing" "$(state)" "$before"
}
text_page=$(new_page markdown Text)
folder2=$(new_page folder Other "" w2)
trashed=$(new_page folder Trashed)
q "UPDATE pages SET deleted_at = 1 WHERE id = '$trashed'"
before=$(state)
check_refusal format "this is not a Quorvane template" '.format = "Quorvane.template"'
check_refusal version "this template was written by a newer version of Quorvane (format 2)" '.version = 2'
check_refusal "database key" "the template uses the key “d1” twice" '.databases[1].key = "d1"'
check_refusal "deep page key" "the template uses the key “A2” twice" '.pages[0].children[0].children = [{"key":"A2","title":"deep","pageType":"folder","children":[{"key":"A2","title":"x"}]}]'
check_refusal view "unknown collection view: Board" '.databases[0].viewType = "Board"'
check_refusal type "unknown property type: people" '.databases[1].properties[0].propertyType = "people"'
check_refusal "array config" "the settings of the template property “txt” are not valid" '.databases[0].properties[2].config = "[]"'
check_refusal "numeric collection" "the settings of the template property “rel” are not valid" '.databases[0].properties[0].config = "{\"collectionId\":5}"'
check_refusal "unknown collection" "the template refers to “nope”, which it does not contain" '.databases[0].properties[0].config = "{\"collectionId\":\"nope\"}"'
check_refusal "bare cell" "the relation value r1 of the template is not a list of rows" '.databases[0].rows[0].values.rel = "r1"'
check_refusal "trailing cell" "the relation value [\"r1\"] x of the template is not a list of rows" '.databases[0].rows[0].values.rel = "[\"r1\"] x"'
check_refusal "other database's property" "the template refers to “later”, which it does not contain" '.databases[0].rows[0].values.later = "1"'
check_refusal "text parent" "the pages of a template go into a folder of the same workspace" . w1 "\"$text_page\""
check_refusal "trashed parent" "the pages of a template go into a folder of the same workspace" . w1 "\"$trashed\""
check_refusal "other workspace's folder" "the pages of a template go into a folder of the same workspace" . w1 "\"$folder2\""
check_refusal workspace "unknown workspace: w9" . w9
check_refusal pdf "a template cannot create a pdf page" '.pages[1].pageType = "pdf"'
check_refusal "folder block" "the folder “A” of the template cannot hold blocks or drawings" '.pages[0].blocks = [{"id":"x","type":"paragraph","content":"","attributes":"{}","parentBlockId":null}]'
check_refusal "block type" "unknown block type: widget" '.pages[0].children[0].blocks[0].type = "widget"'
check_refusal "block id twice" "the template uses the key “b1” twice" '.pages[0].children[0].blocks[1].id = "b1"'
check_refusal "vault picture" "a template cannot carry the picture “blobs/x.png”: only web addresses are kept" '.pages[1].blocks = [{"id":"i","type":"image","content":"","attributes":"{\"url\":\"blobs/x.png\"}","parentBlockId":null}]'
check_refusal numbering "unknown heading numbering: roman" '.pages[1].headingNumbering = "roman"'
check_refusal "stroke anchor" "the template refers to “zz”, which it does not contain" '.pages[0].children[0].ink.strokes[0].anchorBlockId = "zz"'
check_refusal "mention key" "the template refers to “Q”, which it does not contain" '.pages[0].children[0].blocks[2].attributes = "{\"pageId\":\"Q\"}"'

# A web picture passes; a later parent is the save's own refusal.
web='{"format":"quorvane.template","version":0,"pages":[{"title":"W","blocks":[{"id":"i","type":"image","content":"","attributes":"{\"url\":\"https://example.org/x.png\"}","parentBlockId":null}]}]}'
out=$(run "$(tpl_req 60 "$web")")
expect_eq "web picture" "$(ok_of "$out" 60 | jq -c '[.pages[].title]')" '["W"]'
before=$(state)
later='{"format":"quorvane.template","version":1,"pages":[{"title":"L","blocks":[{"id":"c","type":"paragraph","content":"","attributes":"{}","parentBlockId":"p"},{"id":"p","type":"toggle","content":"","attributes":"{}","parentBlockId":null}]}]}'
out=$(run "$(tpl_req 61 "$later")")
expect_eq "later parent" "$(err_of "$out" 61 | jq -r '.code')" 'database'
expect_eq "later parent leaves nothing" "$(state)" "$before"

# A failure after page files were written removes them.
q "CREATE TRIGGER stop_b BEFORE INSERT ON search_documents WHEN NEW.title = 'B' BEGIN SELECT RAISE(ABORT, 'stopped'); END"
two='{"format":"quorvane.template","version":1,"databases":[{"key":"d","name":"D"}],"pages":[{"title":"A"},{"title":"B"}]}'
out=$(run "$(tpl_req 62 "$two")")
expect_eq "trigger code" "$(err_of "$out" 62 | jq -r '.code')" 'database'
expect_eq "trigger leaves nothing" "$(state)" "$before"
q "DROP TRIGGER stop_b"

# Arguments.
out=$(run '{"id":70,"cmd":"instantiate_template","args":{"template":{"format":"quorvane.template","version":1}}}' \
  '{"id":71,"cmd":"instantiate_template","args":{"template":{"version":1},"workspaceId":"w1"}}' \
  '{"id":72,"cmd":"instantiate_template","args":{"template":{"format":"quorvane.template","version":1,"pages":[{"title":"a","title":"b"}]},"workspaceId":"w1"}}' \
  '{"id":73,"cmd":"instantiate_template","args":{"template":{"format":"quorvane.template","version":1},"workspaceId":"w1","parentId":null}}' \
  '{"id":74,"cmd":"instantiate_template","args":{"template":{"format":"quorvane.template","version":1,"databases":null},"workspaceId":"w1"}}')
err_of "$out" 70 | grep -qF 'workspaceId' || fail "missing workspaceId: $(err_of "$out" 70)"
err_of "$out" 71 | grep -qF 'missing field `format`' || fail "missing format: $(err_of "$out" 71)"
err_of "$out" 72 | grep -qF 'duplicate field `title`' || fail "duplicate title: $(err_of "$out" 72)"
expect_eq "smallest" "$(ok_of "$out" 73)" '{"pages":[],"collections":[]}'
err_of "$out" 74 | grep -qF 'invalid type: null' || fail "null databases: $(err_of "$out" 74)"
expect_eq "no events" "$(jq -c 'select(.event? != null)' <<<"$out")" ''

# French texts follow the interface language.
out=$(printf '%s\n' "$(tpl_req 80 '{"format":"x","version":1}')" | qvh LANG=fr_FR.UTF-8 2>/dev/null)
expect_eq "french" "$(err_of "$out" 80 | jq -r '.message')" 'ce n’est pas un modèle Quorvane'

finish
