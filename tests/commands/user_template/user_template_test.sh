#!/usr/bin/env bash
# Saved templates through the harness: a page tree and a collection captured,
# the store's list, rename and delete, instantiation into another workspace,
# and refusals that leave the rows and the vaults as they were.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_fixture.sh"
source "$QV_SOURCE_DIR/tests/commands/page/page_session.sh"

V2="$QV_T/vault2"
I="$QV_T/img"
mkdir -p "$I" "$V1/blobs" "$QV_T/outside"
R=6ba7b820-9dad-11d1-80b4-00c04fd430c8
NB=$(printf '\u00a0')

revision() { q "SELECT revision FROM pages WHERE id = '$1'"; }
call() {  # ID CMD ARGS-JSON: the answer line, in order
  send "{\"id\":$1,\"cmd\":\"$2\",\"args\":$3}"
}
# Every table a save, rename, delete or instantiation may write, and both vaults.
state() {
  for t in user_templates pages blocks collections collection_properties collection_rows collection_values ink_strokes assets; do
    printf '%s=%s ' "$t" "$(q "SELECT COUNT(*) FROM $t")"
  done
  q "SELECT group_concat(id || name || updated_at || length(template)) FROM user_templates"
  find "$V1" "$V2" | sort
}
expect_err() {  # NAME ANSWER MESSAGE
  expect_eq "$1" "$(err "$2")" "$(jq -cn --arg m "$3" '{code:"invalid",message:$m}')"
}

# --- the fixture: a folder with text pages, a PDF child with a descendant, a
# trashed child; blocks, pictures, a collection, ink with anchors.
unit=$(new_page folder Unit)
beta=$(new_page markdown Beta "$unit")
alpha=$(new_page markdown Alpha "$unit")
sub=$(new_page folder Sub "$unit")
pdf=$(new_page markdown Paper "$unit")
under_pdf=$(new_page markdown Hidden "$pdf")
gone=$(new_page markdown Gone "$unit")
outside=$(new_page markdown Outside)
q "UPDATE pages SET page_type = 'pdf' WHERE id = '$pdf'; UPDATE pages SET deleted_at = 1 WHERE id = '$gone';
   UPDATE pages SET sort_order = 0 WHERE id = '$beta'; UPDATE pages SET sort_order = 5 WHERE id = '$alpha'"
printf '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="3"><rect width="4" height="3" fill="#36a"/></svg>' >"$I/pic.svg"
rsvg-convert -o "$I/pic.png" "$I/pic.svg"
sum=$(sha256sum "$I/pic.png" | cut -c1-64)
cp "$I/pic.png" "$V1/blobs/$sum.png"
cp "$I/pic.png" "$QV_T/outside/x.png"
ln -s "$QV_T/outside/x.png" "$V1/blobs/out.png"

session_open
coll=$(ok "$(call 1 create_collection '{"workspaceId":"w1","name":"Tasks","viewType":"board"}')" | jq -r .collection.id)
q "INSERT INTO collection_properties (id, collection_id, name, property_type, config, sort_order) VALUES
     ('rel', '$coll', 'Blocked', 'relation', '{\"collectionId\":\"$coll\"}', 0);
   INSERT INTO collection_rows (id, collection_id, title, sort_order, created_at, updated_at) VALUES
     ('r1', '$coll', 'Draft', 0, 0, 0), ('r2', '$coll', 'Review', 1, 0, 0);
   INSERT INTO collection_values (row_id, property_id, value) VALUES ('r2', 'rel', '[\"r1\",\"elsewhere\"]')"
img() { jq -cn --arg u "$2" --arg id "$1" '{id: $id, parentBlockId: null, blockType: "image", content: "", attributes: ({url: $u} | tojson), sortOrder: 0}'; }
blocks=$(jq -cn --arg beta "$beta" --arg out "$outside" --arg c "$coll" --arg sum "$sum" \
  --argjson i1 "$(img i-vault "blobs/$sum.png")" --argjson i2 "$(img i-web https://x.test/a.png)" \
  --argjson i3 "$(img i-data "data:image/gif;base64,R0lGODlhAQABAAAAACw=")" --argjson i4 "$(img i-missing blobs/none.png)" \
  --argjson i5 "$(img i-out blobs/out.png)" '[
  {id:"A", parentBlockId:null, blockType:"paragraph", content:"A", attributes:"{}", sortOrder:0},
  {id:"AU", parentBlockId:null, blockType:"audio", content:"", attributes:"{}", sortOrder:1},
  {id:"B", parentBlockId:"AU", blockType:"paragraph", content:"B [[Beta]]", attributes:"{ \"z\" : 1 }", sortOrder:2},
  {id:"M1", parentBlockId:null, blockType:"mention", content:"", attributes:({pageId:$beta, workspaceId:"w1"}|tojson), sortOrder:3},
  {id:"M2", parentBlockId:null, blockType:"mention", content:"", attributes:({pageId:$out, workspaceId:"w1"}|tojson), sortOrder:4},
  {id:"DB", parentBlockId:null, blockType:"database", content:"", attributes:({collectionId:$c, workspaceId:"w1"}|tojson), sortOrder:5},
  $i1, $i2, $i3, $i4, $i5] | to_entries | map(.value + {sortOrder: .key})')
points=AACAPwAAAEAAAAA/AAAAAAAAAAA=
q "INSERT INTO ink_layers (id, page_id, width, height, created_at, updated_at) VALUES ('layer', '$alpha', 800, 600, 0, 0);
   INSERT INTO ink_strokes (id, layer_id, points, point_count, z_index, created_at, anchor_block_id, anchor_x, anchor_y, audio_anchor)
   VALUES ('s1', 'layer', x'0000803f000000400000003f0000000000000000', 1, 0, 0, 'B', 1.5, 2.5, NULL),
          ('s2', 'layer', x'0000803f000000400000003f0000000000000000', 1, 1, 0, 'AU', 3, 4, NULL),
          ('s3', 'layer', x'0000803f000000400000003f0000000000000000', 1, 2, 0, NULL, NULL, NULL, '{\"recordingId\":\"$R\",\"offsetMs\":500}')"
sox -n -r 16000 -c 1 -b 16 -e signed -t raw "$I/tone.raw" synth 1 sine 440 2>/dev/null
{ printf '{"id":3,"cmd":"save_audio_recording","headers":{"x-page-id":"%s","x-recording-id":"%s"},"body_b64":"' "$alpha" "$R"
  base64 -w0 "$I/tone.raw"; printf '"}\n'; } >"$I/req"
wav=$(send_file 3 "$I/req" | jq -r .ok.path)
[ -f "$V1/$wav" ] || fail "fixture: recording stored"
call 2 save_content_blocks "{\"pageId\":\"$alpha\",\"blocks\":$blocks,\"expectedRevision\":$(revision "$alpha")}" >/dev/null

# --- the capture
saved=$(call 10 save_as_template "{\"pageId\":\"$unit\",\"name\":\"${NB} Unit plan  \"}")
expect_eq "saved keys" "$(ok "$saved" | jq -c 'keys_unsorted')" '["id","workspaceId","name","kind","createdAt","updatedAt","skippedRecordings"]'
expect_eq "saved" "$(ok "$saved" | jq -c '[.workspaceId, .name, .kind, .skippedRecordings, .createdAt == .updatedAt]')" '["w1","Unit plan","subtree",1,true]'
tid=$(ok "$saved" | jq -r .id)
doc=$(q "SELECT template FROM user_templates WHERE id = '$tid'")
expect_eq "document head" "$(jq -c '[.format, .version, .name, (.databases | length)]' <<<"$doc")" '["quorvane.template",1,"Unit plan",1]'
expect_eq "tree" "$(jq -c '[.pages[] | .key, .title, [.children[] | [.key, .title, .pageType, (.children | length)]]]' <<<"$doc")" \
  '["page1","Unit",[["page2","Sub","folder",0],["page3","Beta","markdown",0],["page4","Alpha","markdown",0]]]'
a=$(jq -c '.pages[0].children[2]' <<<"$doc")
expect_eq "block keys" "$(jq -c '[.blocks[] | [.id, .type, .parentBlockId]] | .[0:5]' <<<"$a")" \
  '[["block1","paragraph",null],["block2","paragraph",null],["block3","mention",null],["block4","mention",null],["block5","database",null]]'
expect_eq "content kept" "$(jq -c '[.blocks[1].content, .blocks[1].attributes]' <<<"$a")" '["B [[Beta]]","{ \"z\" : 1 }"]'
expect_eq "mentions" "$(jq -c '[.blocks[2].attributes, .blocks[3].attributes]' <<<"$a")" '["{\"pageId\":\"page3\"}","{\"pageId\":\"\"}"]'
expect_eq "database block" "$(jq -r '.blocks[4].attributes' <<<"$a")" '{"collectionId":"database1"}'
expect_eq "collection" "$(jq -c '.databases[0] | [.key, .name, .viewType]' <<<"$doc")" '["database1","Tasks","board"]'
urls=$(jq -c '[.blocks[5:][] | .attributes | fromjson | .url]' <<<"$a")
expect_eq "picture urls" "$(jq -c '.[1:]' <<<"$urls")" '["https://x.test/a.png","data:image/gif;base64,R0lGODlhAQABAAAAACw=","",""]'
jq -r '.[0]' <<<"$urls" | sed 's|^data:image/png;base64,||' | base64 -d >"$I/back.png"
cmp -s "$I/back.png" "$V1/blobs/$sum.png" || fail "the vault picture travels as its bytes"
expect_eq "strokes" "$(jq -c '[.ink.strokes[] | [.anchorBlockId, .anchorX, .anchorY]]' <<<"$a")" '[["block2",1.5,2.5],[null,null,null],[null,null,null]]'
expect_eq "ink layer" "$(jq -c '.ink | [.pdfPageIndex, .width, .height]' <<<"$a")" '[null,800,600]'
jq -r '.ink.strokes[2].audioAnchor.url' <<<"$a" | grep -q '^data:audio/wav;base64,' || fail "the recording is embedded"
expect_eq "folders have no blocks" "$(jq -c '[.pages[0].blocks, .pages[0].ink, .pages[0].children[0].blocks]' <<<"$doc")" '[[],null,[]]'

# --- kinds and the order of the checks
lone=$(new_page markdown Lone)
parent=$(new_page markdown Parent); new_page markdown Child "$parent" >/dev/null
empty=$(new_page folder Empty)
pdf_only=$(new_page markdown PdfOnly); p2=$(new_page markdown P2 "$pdf_only"); new_page markdown P3 "$p2" >/dev/null
pdf_kids=$(new_page markdown PdfKids); new_page markdown K "$pdf_kids" >/dev/null
q "UPDATE pages SET page_type = 'pdf' WHERE id IN ('$p2', '$pdf_kids')"
n=20
while IFS='|' read -r page kind; do
  n=$((n + 1))
  out=$(call $n save_as_template "{\"pageId\":\"${!page}\",\"name\":\"k\"}")
  expect_eq "kind of $page" "$(ok "$out" | jq -r .kind)" "$kind"
done <<'CASES'
lone|page
parent|subtree
empty|subtree
pdf_only|page
CASES
expect_eq "pages of a PDF-only parent" "$(q "SELECT template FROM user_templates WHERE created_at = (SELECT MAX(created_at) FROM user_templates) ORDER BY rowid DESC LIMIT 1" | jq -c '[.pages[0].children | length]')" '[0]'
expect_eq "empty folder" "$(q "SELECT template FROM user_templates ORDER BY rowid LIMIT 1 OFFSET 3" | jq -c '.pages[0] | [.pageType, .blocks, .ink, .children]')" '["folder",[],null,[]]'

before=$(state)
refuse() {  # NAME CMD ARGS MESSAGE
  n=$((n + 1))
  local out
  out=$(call $n "$2" "$3")
  expect_err "$1" "$out" "$4"
  expect_eq "$1 leaves everything" "$(state)" "$before"
}
refuse "PDF with children" save_as_template "{\"pageId\":\"$pdf_kids\",\"name\":\"k\"}" "a PDF page cannot be saved as a template"
refuse "neither" save_as_template '{"pageId":null,"collectionId":null,"name":"k"}' "a template is saved from one page or one database"
refuse "both, empty name" save_as_template "{\"pageId\":\"$lone\",\"collectionId\":\"$coll\",\"name\":\"\"}" "a template is saved from one page or one database"
refuse "missing page, empty name" save_as_template '{"pageId":"nope","name":""}' "unknown page: nope"
refuse "trashed page, empty name" save_as_template "{\"pageId\":\"$gone\",\"name\":\"\"}" "a template needs a name"
refuse "trashed page" save_as_template "{\"pageId\":\"$gone\",\"name\":\"x\"}" "unknown page: $gone"
refuse "spaces only" save_as_template "{\"pageId\":\"$lone\",\"name\":\" ${NB}\t \"}" "a template needs a name"
refuse "unknown collection" save_as_template '{"collectionId":"c9","name":"x"}' "unknown database: c9"
refuse "rename unknown" rename_user_template '{"id":"t9","name":"x"}' "there is no saved template “t9”"
refuse "rename empty" rename_user_template "{\"id\":\"$tid\",\"name\":\"  \"}" "a template needs a name"
refuse "delete unknown" delete_user_template '{"id":"t9"}' "there is no saved template “t9”"
refuse "instantiate unknown" instantiate_user_template '{"id":"t9","workspaceId":"w2"}' "there is no saved template “t9”"
refuse "instantiate into no workspace" instantiate_user_template "{\"id\":\"$tid\",\"workspaceId\":\"w9\"}" "unknown workspace: w9"
n=$((n + 1))
expect_eq "missing name" "$(call $n save_as_template "{\"pageId\":\"$lone\"}" | jq -r .err)" \
  'invalid args `name` for command `save_as_template`: command save_as_template missing required key name'

# --- a collection source
out=$(call 40 save_as_template "{\"collectionId\":\"$coll\",\"name\":\"Board\"}")
expect_eq "collection template" "$(ok "$out" | jq -c '[.kind, .skippedRecordings]')" '["database",0]'
expect_eq "collection document" "$(q "SELECT template FROM user_templates WHERE id = '$(ok "$out" | jq -r .id)'" | jq -c '[(.databases | length), .pages]')" '[1,[]]'

# --- instantiating the page template into another workspace
inst=$(call 41 instantiate_user_template "{\"id\":\"$tid\",\"workspaceId\":\"w2\",\"parentId\":null}")
expect_eq "created pages" "$(ok "$inst" | jq -c '[.pages[] | [.title, .workspaceId]]')" '[["Unit","w2"],["Sub","w2"],["Beta","w2"],["Alpha","w2"]]'
new_unit=$(ok "$inst" | jq -r '.pages[0].id')
new_beta=$(ok "$inst" | jq -r '.pages[2].id')
new_alpha=$(ok "$inst" | jq -r '.pages[3].id')
new_coll=$(ok "$inst" | jq -r '.collections[0].id')
expect_eq "children under the new folder" "$(q "SELECT COUNT(*) FROM pages WHERE parent_id = '$new_unit'")" 3
expect_eq "mention" "$(q "SELECT attributes FROM blocks WHERE page_id = '$new_alpha' AND block_type = 'mention' ORDER BY sort_order LIMIT 1")" \
  "{\"pageId\":\"$new_beta\",\"workspaceId\":\"w2\"}"
expect_eq "database block" "$(q "SELECT attributes FROM blocks WHERE page_id = '$new_alpha' AND block_type = 'database'")" "{\"collectionId\":\"$new_coll\"}"
expect_eq "collection in w2" "$(q "SELECT workspace_id FROM collections WHERE id = '$new_coll'")" w2
expect_eq "relation config" "$(q "SELECT config FROM collection_properties WHERE collection_id = '$new_coll'")" "{\"collectionId\":\"$new_coll\"}"
expect_eq "relation value" "$(q "SELECT v.value FROM collection_values v JOIN collection_rows r ON r.id = v.row_id WHERE r.collection_id = '$new_coll'")" \
  "[\"$(q "SELECT id FROM collection_rows WHERE collection_id = '$new_coll' AND title = 'Draft'")\"]"
expect_eq "row unchanged" "$(q "SELECT template FROM user_templates WHERE id = '$tid'")" "$doc"

# --- the store
q "INSERT INTO user_templates (id, workspace_id, name, kind, template, created_at, updated_at) VALUES
   ('l1', 'w2', 'cherry', 'page', '{}', 5, 5), ('l2', 'w1', 'Banana', 'page', '{}', 4, 4),
   ('l3', 'w1', 'apple', 'database', '{}', 9, 9), ('l4', 'w2', 'apple', 'subtree', '{}', 3, 3)"
out=$(call 50 list_user_templates '{}')
expect_eq "list order" "$(ok "$out" | jq -c '[.[] | select(.id | startswith("l")) | [.id, .kind]]')" \
  '[["l4","subtree"],["l3","database"],["l2","page"],["l1","page"]]'
expect_eq "list keys" "$(ok "$out" | jq -c '.[0] | keys_unsorted')" '["id","workspaceId","name","kind","createdAt","updatedAt"]'
q "UPDATE user_templates SET template = json_set(template, '\$.extra', 1) WHERE id = '$tid'"
out=$(call 51 rename_user_template "{\"id\":\"$tid\",\"name\":\"Unit plan\"}")
expect_eq "rename answer" "$(ok "$out" | jq -c '[.name, .kind, .updatedAt > .createdAt]')" '["Unit plan","subtree",true]'
expect_eq "rename stored" "$(q "SELECT updated_at FROM user_templates WHERE id = '$tid'")" "$(ok "$out" | jq .updatedAt)"
expect_eq "unknown member gone" "$(q "SELECT template FROM user_templates WHERE id = '$tid'" | jq -c 'has("extra")')" false
expect_eq "rewritten in declared order" "$(q "SELECT template FROM user_templates WHERE id = '$tid'" | head -c 46)" '{"format":"quorvane.template","version":1,"nam'

# Damaged and stored documents, instantiated or renamed.
put() { q "INSERT INTO user_templates (id, workspace_id, name, kind, template, created_at, updated_at) VALUES ('$1', 'w1', '$2', 'page', $3, 1, 1)"; }
put d1 Broken "'{'"
put d2 Twice "'{\"format\":\"quorvane.template\",\"version\":1,\"name\":null,\"name\":null}'"
put d3 Bytes "CAST(x'7b22666f726d6174223a22ff227d' AS TEXT)"
put f7 F7 "'{\"format\":\"other\",\"version\":7}'"
put v2 V2 "'{\"format\":\"quorvane.template\",\"version\":2}'"
put v0 V0 "'{\"format\":\"quorvane.template\",\"version\":0,\"pages\":[{\"title\":\"Zero\"}]}'"
put dk DK "'{\"format\":\"quorvane.template\",\"version\":1,\"databases\":[{\"key\":\"d\",\"name\":\"D\",\"properties\":[{\"key\":\"p\",\"name\":\"P\",\"propertyType\":\"text\"},{\"key\":\"p\",\"name\":\"Q\",\"propertyType\":\"text\"}]}],\"pages\":[{\"key\":\"x\",\"title\":\"X\"},{\"key\":\"x\",\"title\":\"Y\"}]}'"
before=$(state)
refuse "damaged rename" rename_user_template '{"id":"d1","name":"x"}' "the saved template “Broken” is damaged: EOF while parsing an object at line 1 column 1"
refuse "damaged instantiate" instantiate_user_template '{"id":"d1","workspaceId":"w1"}' "the saved template “Broken” is damaged: EOF while parsing an object at line 1 column 1"
refuse "repeated member" instantiate_user_template '{"id":"d2","workspaceId":"w1"}' "the saved template “Twice” is damaged: duplicate field \`name\` at line 1 column 60"
refuse "invalid UTF-8" instantiate_user_template '{"id":"d3","workspaceId":"w1"}' "the saved template “Bytes” is damaged: invalid unicode code point at line 1 column 13"
refuse "format before version" instantiate_user_template '{"id":"f7","workspaceId":"w1"}' "this is not a Quorvane template"
refuse "newer" instantiate_user_template '{"id":"v2","workspaceId":"w1"}' "this template was written by a newer version of Quorvane (format 2)"
refuse "database keys first" instantiate_user_template '{"id":"dk","workspaceId":"w1"}' "the template uses the key “p” twice"
out=$(call 60 instantiate_user_template '{"id":"v0","workspaceId":"w1"}')
expect_eq "version 0 applies" "$(ok "$out" | jq -c '[.pages[].title]')" '["Zero"]'
out=$(call 61 delete_user_template '{"id":"d1"}')
expect_eq "damaged delete" "$(ok "$out")" null
expect_eq "deleted" "$(q "SELECT COUNT(*) FROM user_templates WHERE id = 'd1'")" 0

# A chain too deep for any document, and a parent loop.
q "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70)
   INSERT INTO pages (id, workspace_id, parent_id, title, page_type, created_at, updated_at)
   SELECT 'deep' || i, 'w1', CASE WHEN i = 1 THEN NULL ELSE 'deep' || (i - 1) END, 'D' || i, 'folder', 0, 0 FROM n;
   INSERT INTO pages (id, workspace_id, parent_id, title, page_type, created_at, updated_at) VALUES
   ('loop1', 'w1', 'loop2', 'L1', 'folder', 0, 0), ('loop2', 'w1', 'loop1', 'L2', 'folder', 0, 0)"
before=$(state)
refuse "deep chain" save_as_template '{"pageId":"deep1","name":"Deep"}' "cannot write the template: recursion limit exceeded"
# 63 levels fit the walk, but the last page's `children` is one level too
# many for the reader: the read-back refuses it.
q "UPDATE pages SET parent_id = NULL WHERE id = 'deep64'"
out=$(call 70 save_as_template '{"pageId":"deep1","name":"Deep"}')
msg "$out" | grep -q '^cannot write the template: recursion limit exceeded at line 1 column [0-9]*$' || fail "read back: $(msg "$out")"
expect_eq "read back leaves everything" "$(state)" "$before"
q "UPDATE pages SET parent_id = NULL WHERE id = 'deep63'"
out=$(call 71 save_as_template '{"pageId":"deep1","name":"Deep"}')
expect_eq "62 levels stored" "$(ok "$out" | jq -r .kind)" subtree
out=$(call 72 save_as_template '{"pageId":"loop1","name":"Loop"}')
expect_eq "parent loop" "$(q "SELECT template FROM user_templates WHERE id = '$(ok "$out" | jq -r .id)'" | jq -c '[.pages[0].title, [.pages[0].children[].title], (.pages[0].children[0].children | length)]')" '["L1",["L2"],0]'

# Quiet: no event and no log line from any of the five.
log_before=$(cat "$APP_FOLDER/logs/quorvane.log")
out=$(call 80 list_user_templates '{}')
out+=$'\n'$(call 81 save_as_template "{\"pageId\":\"$lone\",\"name\":\"q\"}")
q_id=$(jq -r 'select(.id == 81) | .ok.id' <<<"$out")
out+=$'\n'$(call 82 rename_user_template "{\"id\":\"$q_id\",\"name\":\"r\"}")
out+=$'\n'$(call 83 instantiate_user_template "{\"id\":\"$q_id\",\"workspaceId\":\"w1\"}")
out+=$'\n'$(call 84 delete_user_template "{\"id\":\"$q_id\"}")
expect_eq "five answers" "$(jq -c 'select(.ok == null and .err != null)' <<<"$out")" ''
expect_eq "log unchanged" "$(cat "$APP_FOLDER/logs/quorvane.log")" "$log_before"
session_close
expect_eq "no events" "$(grep -c '"event"' "$QV_SESSION_OUT")" 0

# French.
out=$(printf '%s\n' '{"id":1,"cmd":"rename_user_template","args":{"id":"t9","name":"x"}}' \
  '{"id":2,"cmd":"save_as_template","args":{"collectionId":"c9","name":"x"}}' \
  '{"id":3,"cmd":"instantiate_user_template","args":{"id":"d2","workspaceId":"w1"}}' | qvh LANG=fr_FR.UTF-8 2>/dev/null)
expect_eq "French unknown" "$(err_of "$out" 1 | jq -r .message)" "il n’y a pas de modèle enregistré «${NB}t9${NB}»"
expect_eq "French collection" "$(err_of "$out" 2 | jq -r .message)" "base de données inconnue${NB}: c9"
expect_eq "French damaged" "$(err_of "$out" 3 | jq -r .message)" "le modèle enregistré «${NB}Twice${NB}» est endommagé${NB}: duplicate field \`name\` at line 1 column 60"

finish
