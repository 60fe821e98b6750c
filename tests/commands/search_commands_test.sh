#!/usr/bin/env bash
# search_everything and list_backlinks through the harness, over rows put
# in place with sqlite3: kinds, wildcards, caps, merge order, excerpts,
# trashed pages and workspaces.
source "$QV_SOURCE_DIR/tests/harness/lib.sh"
db="$APP_FOLDER/quorvane.db"
q() { sqlite3 -bail "$db" "$1"; }
page() {  # id workspace title type updated_at [deleted_at]
  q "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at, deleted_at)
     VALUES ('$1', '$2', '$3', '$4', 1, $5, ${6:-NULL})"
}
doc() {  # kind id workspace title body updated_at
  q "INSERT INTO search_documents VALUES ('$1', '$2', '$3', '$4', '$5', $6)"
}
search() {  # query [workspace]
  local args
  args=$(jq -cn --arg q "$1" --arg w "${2-}" '{query: $q} + (if $w == "" then {} else {workspaceId: $w} end)')
  qvh 2>/dev/null <<<"{\"id\":1,\"cmd\":\"search_everything\",\"args\":$args}" | jq -c 'select(.id == 1) | .ok // .err'
}
brief() { jq -c '[.[] | [.entityType, .entityId, .excerpt, .updatedAt]]'; }

qvh </dev/null >/dev/null 2>&1
q "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at, deleted_at)
   VALUES ('w', 'W', '/v1', 1, 1, NULL), ('w2', 'W2', '/v2', 1, 1, 5), ('', 'Empty', '/v3', 1, 1, NULL)"

# Kinds and their fields.
page p1 w "Ohm law" markdown 100
doc page p1 w "Ohm law" "The unit ohm measures resistance." 150
page f1 w "Ohm folder" folder 90
page tie w "Ohm tie" canvas 100
page pdf1 w "Ohm datasheet" pdf 80
page pdf2 w "Scanned" pdf 70
doc pdf pdf2 w "Scanned" "resistance of 50 kg of ohm wire" 60
page gone w "Ohm trashed" markdown 500 400
page gonepdf w "Trashed pdf" pdf 500 400
doc note n1 w2 "Lab ohm note" "abc" 40
q "INSERT INTO study_assignments (id, workspace_id, title, description, created_at, updated_at)
     VALUES ('a1', 'w', 'Ohm homework', NULL, 1, 100), ('a2', 'w2', 'Essay', 'read about ohm', 1, 30);
   INSERT INTO collections (id, workspace_id, name, created_at, updated_at) VALUES ('c', 'w', 'C', 1, 1);
   INSERT INTO collection_properties VALUES ('colour', 'c', 'Colour', 'text', '{}', 0), ('n', 'c', 'N', 'number', '{}', 1);
   INSERT INTO collection_rows VALUES ('r1', 'c', 'Resistor', 0, 1, 20), ('r2', 'c', 'Ohm meter', 1, 1, 10);
   INSERT INTO collection_values VALUES ('r1', 'colour', 'red'), ('r1', 'n', '4');
   INSERT INTO assets (id, workspace_id, content_hash, mime_type, byte_size, created_at)
     VALUES ('as', 'w', 'h', 'application/pdf', 1, 1);
   INSERT INTO pdf_annotations (id, page_id, asset_id, pdf_page_index, annotation_type, rect_x, rect_y, rect_width,
                                rect_height, content, created_at, updated_at)
     VALUES ('an1', 'pdf2', 'as', 0, 'note', 0, 0, 1, 1, 'ohm here', 1, 15),
            ('an2', 'pdf2', 'as', 1, 'note', 0, 0, 1, 1, 'more ohm', 1, 5),
            ('an3', 'gonepdf', 'as', 0, 'note', 0, 0, 1, 1, 'ohm gone', 1, 600)"

# A page and an assignment of equal time: the page first.
all='[["page","p1","The unit ohm measures resistance.",150],["page","tie","",100],["assignment","a1","",100],["page","f1","",90],["pdf","pdf1","",80],["pdf","pdf2","resistance of 50 kg of ohm wire",70],["note","n1","abc",40],["assignment","a2","read about ohm",30],["annotation","pdf2","ohm here",15],["collection_row","r2","",10],["annotation","pdf2","more ohm",5]]'
expect_eq "ohm" "$(search ohm | brief)" "$all"
expect_eq "OHM, ASCII case folded" "$(search OHM | brief)" "$all"
expect_eq "keys" "$(search ohm | jq -c '[.[] | keys_unsorted] | unique')" \
  '[["entityType","entityId","workspaceId","title","excerpt","updatedAt"]]'
expect_eq "titles" "$(search ohm | jq -c '[.[] | .title]')" \
  '["Ohm law","Ohm tie","Ohm homework","Ohm folder","Ohm datasheet","Scanned","Lab ohm note","Essay","Scanned","Ohm meter","Scanned"]'
expect_eq "blanks around" "$(search '  ohm  ' | jq -c '[.[] | [.entityId, .excerpt]] | .[0]')" \
  '["p1","The unit ohm measures resistance."]'
expect_eq "one workspace" "$(search ohm w2 | brief)" '[["note","n1","abc",40],["assignment","a2","read about ohm",30]]'
expect_eq "unknown workspace" "$(search ohm nowhere)" '[]'
expect_eq "empty-text workspace" "$(search ohm '')" "$(search ohm | jq -c .)"
q "INSERT INTO pages (id, workspace_id, title, created_at, updated_at) VALUES ('e1', '', 'ohm in empty', 1, 1)"
expect_eq "empty-text workspace id" "$(qvh 2>/dev/null <<<'{"id":1,"cmd":"search_everything","args":{"query":"ohm","workspaceId":""}}' | jq -c '.ok | [.[].entityId]')" '["e1"]'
q "DELETE FROM pages WHERE id = 'e1'"
for blank in ' ' $'\t' $'\n' $' \t\n\u00a0'; do
  expect_eq "blank $(printf %q "$blank")" "$(search "$blank")" '[]'
done
expect_eq "50%" "$(search '50%' | jq -c '[.[].entityId]')" '["pdf2"]'
expect_eq "a_c (abc, resistance)" "$(search 'a_c' | jq -c '[.[].entityId]')" '["p1","pdf2","n1"]'
expect_eq "%" "$(search '%' | jq -c '[.[].entityType] | unique')" '["annotation","assignment","collection_row","note","page","pdf"]'
expect_eq "row text" "$(search 'red' | jq -c '[.[] | [.entityId, .excerpt]]')" '[["r1","red · 4"]]'
# Matches across two values of a row, with blanks and wildcards.
for across in 'd · 4' 'RED_·_4' 'e%4'; do
  expect_eq "across values: $across" "$(search "$across" | jq -c '[.[] | select(.entityType == "collection_row") | .entityId]')" '["r1"]'
done
expect_eq "missing query" "$(qvh 2>/dev/null <<<'{"id":1,"cmd":"search_everything","args":{}}' | jq -c .err)" \
  '"invalid args `query` for command `search_everything`: command search_everything missing required key query"'

# Whole descriptions, and windows over long bodies.
long=$(printf 'x%.0s' $(seq 1 5000))
q "INSERT INTO study_assignments (id, workspace_id, title, description, created_at, updated_at)
     VALUES ('long', 'w', 'Long', 'zeta$long', 1, 1)"
expect_eq "whole description" "$(search zeta | jq -r '.[0].excerpt' | wc -c)" 5005
body="$(printf 'a%.0s' $(seq 1 500))omega$(printf 'b%.0s' $(seq 1 495))"
doc note big w "Big" "$body" 1
expect_eq "window" "$(search omega | jq -r '.[0].excerpt')" "${body:452:180}"

# The 60 newest pages and documents enter, even when older hits fill the 80.
q "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70)
   INSERT INTO pages (id, workspace_id, title, created_at, updated_at) SELECT 'bulk' || i, 'w', 'bulk', 1, 1000 + i FROM n;
   WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)
   INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) SELECT 'abulk' || i, 'w', 'bulk', 1, i FROM n"
out=$(search bulk)
expect_eq "caps" "$(jq -c '[length, ([.[] | select(.entityType == "page")] | length), ([.[] | select(.entityType == "assignment")] | length), ([.[] | select(.entityType == "page")] | min_by(.updatedAt) | .updatedAt)]' <<<"$out")" '[80,60,20,1011]'
expect_eq "% cap" "$(search '%' | jq length)" 80

# Backlinks: each linking page once, newest first; trashed sources are not
# listed, a self-link is.
q "INSERT INTO page_links VALUES ('pdf1', 'p1', 1), ('f1', 'p1', 1), ('p1', 'p1', 1), ('gone', 'p1', 1), ('tie', 'f1', 1)"
backlinks() { qvh 2>/dev/null <<<"{\"id\":1,\"cmd\":\"list_backlinks\",\"args\":{\"pageId\":\"$1\"}}" | jq -c 'select(.id == 1) | .ok // .err'; }
expect_eq "backlinks" "$(backlinks p1)" \
  '[{"pageId":"p1","title":"Ohm law","workspaceId":"w"},{"pageId":"f1","title":"Ohm folder","workspaceId":"w"},{"pageId":"pdf1","title":"Ohm datasheet","workspaceId":"w"}]'
expect_eq "no backlinks" "$(backlinks nothing)" '[]'

# A stored value that is not valid UTF-8 still gives an excerpt.
q "INSERT INTO collection_values VALUES ('r2', 'colour', CAST(X'6F686DFF' AS TEXT))"
expect_eq "invalid bytes" "$(search meter | jq -c '[.[] | [.entityId, .excerpt]]')" "$(jq -cn '[["r2","ohm\ufffd"]]')"
finish
